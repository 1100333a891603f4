// upgrade (installed as chorix-upgrade): brings the Chorix database in the current
// directory up to version 1.3.
#include "common/program_info.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/program_end.h"
#include "upgrader/upgrade_startup.h"

namespace {

constexpr ProgramInfo kInfo{"chorix-upgrade",
                            "Usage: chorix-upgrade\n"
                            "Brings the Chorix database in the current directory (the file version and the\n"
                            "directory DATA) up to version 1.3: it compresses every song text, capitalises\n"
                            "the names anew and rewrites version. It asks twice before it starts (answer Y)\n"
                            "and waits for a key after each step. Back up version and DATA first.\n"
                            "\n"
                            "CHORIX_SCREEN_LOG=FILE appends a transcript of the screen to FILE (- for\n"
                            "standard error).\n"
                            "\n"
                            "Exit status: 0 on every orderly end, a declined upgrade included; the error\n"
                            "number after a run-time error.\n"
                            "See chorix-upgrade(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kInfo);
  console::Init();
  RunUpgrade();
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();
  dos::EndProgram(0);
}
