// pkzip: the compressor that the importer runs through doscmd.
#include <iostream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "tools/pkzip.h"

namespace {

constexpr ProgramInfo kInfo{"pkzip",
                            "Usage: pkzip -ex ZIP\n"
                            "Adds every ordinary file of the current directory to ZIP (.ZIP added when it\n"
                            "has no extension), creating it or replacing members of the same name, with\n"
                            "maximum compression.\n"
                            "\n"
                            "Exit status: 0 when all went well, 1 when there was nothing to add, 2 on an\n"
                            "error.\n"
                            "See pkzip(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kInfo);
  int code = tools::RunPkzip(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  return std::cout ? code : tools::kZipError;
}
