// tabimprt: converts OLGA tablature archives into Chorix import archives.
#include "common/program_info.h"
#include "importer/import_startup.h"
#include "platform/environment.h"

namespace {

// The quotes in '*.zip' matter: unquoted, a shell may expand the pattern, and RunImporter then
// takes the names one by one, C_ outputs included, which its own search would skip. The 0 and 1
// described here are what RunImporter passes to dos::EndProgram after the last archive, so the two
// must change together.
constexpr ProgramInfo kInfo{"tabimprt",
                            "Usage: tabimprt ARCHIVE[.ZIP]...\n"
                            "       tabimprt '*.zip'\n"
                            "Converts each OLGA archive ARCHIVE.ZIP in the current directory (or, with\n"
                            "'*.zip', every one) into the Chorix import archive C_ARCHIVE.ZIP beside it.\n"
                            "\n"
                            "The archivers pkunzip and pkzip are found along PATH and run by the command\n"
                            "interpreter that COMSPEC names; without COMSPEC, the doscmd beside tabimprt.\n"
                            "CHORIX_SCREEN_LOG=FILE appends a transcript of the screen to FILE (- for\n"
                            "standard error).\n"
                            "\n"
                            "Exit status: 0 when every archive was converted; 1 when one was not (each is\n"
                            "named on standard error); the error number after a run-time error.\n"
                            "See tabimprt(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  // Must come first: RunImporter does not return, and it takes a first argument other than * or
  // *.ZIP for an archive name.
  AnswerHelpOrVersion(argc, argv, kInfo);
  importer::RunImporter(dos::CommandArguments(argc, argv));
}
