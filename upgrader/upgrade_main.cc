// upgrade (installed as chorix-upgrade): brings the Chorix database in the current
// directory up to version 1.3.
#include <string_view>

#include "common/program_info.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/out_of_memory.h"
#include "platform/program_end.h"
#include "upgrader/outcome_line.h"
#include "upgrader/upgrade_startup.h"

using common::AnswerHelpOrVersion;
using common::ProgramInfo;
using upgrader::Answers;
using upgrader::PrepareOutcomeLine;
using upgrader::RunUpgrade;

namespace console = dos::console;
namespace interrupts = dos::interrupts;

namespace {

constexpr ProgramInfo kInfo{"chorix-upgrade",
                            "Usage: chorix-upgrade [--yes]\n"
                            "Brings the Chorix database in the current directory (the file version and the\n"
                            "directory DATA) up to version 1.3: it compresses every song text, capitalises\n"
                            "the names anew and rewrites version. It asks twice before it starts (answer Y)\n"
                            "and waits for a key after each step; --yes answers Y to both and passes the\n"
                            "key waits. Back up version and DATA first.\n"
                            "\n"
                            "CHORIX_SCREEN_LOG=FILE appends a transcript of the screen to FILE (- for\n"
                            "standard error).\n"
                            "\n"
                            "Without a terminal on standard input one line on standard error says the\n"
                            "outcome. Exit status: 0 upgraded, already at 1.3 or declined; 1 no database,\n"
                            "an unknown version, or DATA in use by another upgrade or chorixdb; the error\n"
                            "number after a run-time error.\n"
                            "See chorix-upgrade(1).\n"};

}  // namespace

// Before the console's static objects, which allocate too: memory that runs out ends the
// run with run-time error 203 through the end handlers (the terminal restored, the chain
// record left for the next run), never with an abort.
__attribute__((init_priority(101))) const dos::HeapExhaustedEnd heap_end("upgrade, allocate memory");

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kInfo);
  PrepareOutcomeLine();
  console::Init();
  const bool yes = argc == 2 && std::string_view(argv[1]) == "--yes";
  const int status = RunUpgrade(yes ? Answers::kYes : Answers::kFromKeys);
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();
  dos::EndProgram(status);
}
