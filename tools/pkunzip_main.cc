// pkunzip: the extractor that the importer runs through doscmd.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "tools/memory_exhausted.h"
#include "tools/pkunzip.h"

using common::AnswerHelpOrVersion;
using common::ProgramInfo;

namespace {

constexpr ProgramInfo kInfo{"pkunzip",
                            "Usage: pkunzip -o ZIP DEST [SPEC...]\n"
                            "Extracts the members of ZIP (.ZIP added when it has no extension) that match\n"
                            "one of the DOS wildcard SPECs (every member when none is given) into the\n"
                            "existing directory DEST, flat and overwriting, each under a safe file name, and\n"
                            "lists each one extracted.\n"
                            "\n"
                            "Exit status: 0 when all went well, 1 when a SPEC matched nothing, 2 on an error.\n"
                            "See pkunzip(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  // Installed first, so that building the argument vector is covered too. The line carries its own
  // CR LF because the handler writes its bytes unchanged.
  tools::EndOnMemoryExhausted(STDOUT_FILENO, "PKUNZIP: (E16) Error! not enough memory\r\n", tools::kUnzipError);
  AnswerHelpOrVersion(argc, argv, kInfo);
  // Skipping argv[0] makes the option args[0], the archive args[1] and the directory args[2], as
  // RunPkunzip expects.
  int code = tools::RunPkunzip(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  // The flush has to come first, since a failed write may show only then; a listing that was not
  // fully written turns even a 0 into 2.
  return std::cout ? code : tools::kUnzipError;
}
