// upgrade: brings the Chorix database in the current directory up to version 1.3.
#include "common/program_info.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/program_end.h"
#include "upgrader/outcome_line.h"
#include "upgrader/upgrade_startup.h"

namespace {

constexpr ProgramInfo kInfo{"upgrade",
                            "Usage: upgrade\n"
                            "Brings the Chorix database in the current directory (the file version and the\n"
                            "directory DATA) up to version 1.3: it compresses every song text, capitalises\n"
                            "the names anew and rewrites version. It asks twice before it starts (answer Y)\n"
                            "and waits for a key after each step. Make a backup of DATA first.\n"
                            "\n"
                            "CHORIX_SCREEN_LOG=FILE appends a transcript of the screen to FILE (- for\n"
                            "standard error).\n"
                            "\n"
                            "Exit status: 0 on every orderly end, a declined upgrade included; 1 when\n"
                            "another upgrade or chorixdb is using DATA; the error number after a run-time\n"
                            "error.\n"
                            "See upgrade(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kInfo);
  PrepareOutcomeLine();
  console::Init();
  const int status = RunUpgrade();
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();
  dos::EndProgram(status);
}
