// doscmd: the command interpreter that the importer names in COMSPEC. The arguments
// are the command tail; several are joined with blanks, so it can be typed by hand.
#include <unistd.h>

#include <string>

#include "common/program_info.h"
#include "tools/doscmd.h"
#include "tools/memory_exhausted.h"

using common::AnswerHelpOrVersion;
using common::ProgramInfo;

namespace {

constexpr ProgramInfo kInfo{"doscmd",
                            "Usage: doscmd /C PROGRAM [ARGUMENT...] [> FILE]\n"
                            "Runs PROGRAM as a DOS command interpreter would: found in the current\n"
                            "directory, then in each PATH entry, as PROGRAM.COM, PROGRAM.EXE or PROGRAM.BAT\n"
                            "(or a host program named PROGRAM), never through a shell, with its standard\n"
                            "output sent to FILE (NUL for none). Pipes, '<' and batch files are refused.\n"
                            "\n"
                            "Exit status: the program's, or 1 when it cannot be run.\n"
                            "See doscmd(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  // Status 1, as when the program cannot be run: doscmd allocates before it starts it.
  tools::EndOnMemoryExhausted(STDERR_FILENO, "DOSCMD: not enough memory\n", 1);
  AnswerHelpOrVersion(argc, argv, kInfo);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tools::RunCommandTail(tail);
}
