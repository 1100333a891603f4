// pkzip: the compressor that the importer runs through doscmd.
#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "tools/memory_exhausted.h"
#include "tools/pkzip.h"

using common::AnswerHelpOrVersion;
using common::ProgramInfo;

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
  tools::EndOnMemoryExhausted(STDOUT_FILENO, "PKZIP: (E16) Error! not enough memory\r\n", tools::kZipError);
  AnswerHelpOrVersion(argc, argv, kInfo);
  // Each member's buffers (the file and its deflated bytes) or, for a large file, zlib's
  // deflate state (about 270 KiB at level 9) are allocated and freed in turn. With
  // glibc's defaults each is fresh memory from the kernel (mapped, or the heap top grown
  // and trimmed back), paid for in page faults: some 36 per member.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  int code = tools::RunPkzip(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  return std::cout ? code : tools::kZipError;
}
