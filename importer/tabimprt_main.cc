// tabimprt: converts OLGA tablature archives into Chorix import archives.
#include "common/program_info.h"
#include "importer/import_startup.h"
#include "platform/environment.h"
#include "platform/out_of_memory.h"

namespace {

// The adjacent literals join into one string, so each line needs its own \n. The quotes round
// *.zip keep the shell from expanding the pattern, so it arrives as one argument. What is said of
// CHORIX_SCREEN_LOG must stay in step with platform/console.cc, which appends to the file and
// takes "-" for standard error.
constexpr ProgramInfo kInfo{"tabimprt",
                            "Usage: tabimprt ARCHIVE[.ZIP]...\n"
                            "       tabimprt '*.zip'\n"
                            "Converts each OLGA archive ARCHIVE.ZIP in the current directory (or, with\n"
                            "'*.zip', every one) into the Chorix import archive beside it, c_ARCHIVE.zip\n"
                            "(the screen says C_ARCHIVE.ZIP: DOS names ignore case).\n"
                            "\n"
                            "The archivers pkunzip and pkzip are found along PATH (then, when installed,\n"
                            "in PREFIX/libexec/chorix-tools) and run by the command interpreter that\n"
                            "COMSPEC names; without COMSPEC, the doscmd there (or beside tabimprt).\n"
                            "CHORIX_SCREEN_LOG=FILE appends a transcript of the screen to FILE (- for\n"
                            "standard error).\n"
                            "\n"
                            "Exit status: 0 when every archive was converted; 1 when one was not (each is\n"
                            "named on standard error) or an archiver is missing; the error number after a\n"
                            "run-time error.\n"
                            "See tabimprt(1).\n"};

}  // namespace

// Before the console's static objects, which allocate too.
__attribute__((init_priority(101))) const dos::HeapExhaustedEnd heap_end("tabimprt, allocate memory");

// Help and version requests are dealt with before the importer starts. There is no return
// statement: reaching the end gives status 0, so the other statuses promised in kInfo must come
// from a call that ends the program itself.
int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kInfo);
  importer::RunImporter(dos::CommandArguments(argc, argv));
}
