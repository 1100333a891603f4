#include "importer/import_startup.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "common/letter_case.h"
#include "common/short_string.h"
#include "importer/archiver_commands.h"
#include "importer/convert_archive.h"
#include "importer/helper_programs.h"
#include "importer/import_banner.h"
#include "importer/import_report.h"
#include "importer/interrupted_run.h"
#include "importer/tool_in_path.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/find_file.h"
#include "platform/program_end.h"

using common::ShortString;
using common::UpCaseAll;

namespace console = dos::console;

namespace importer {

namespace {

// One banner and one empty line above the messages of both archivers. Answers the
// missing ones' names ("PKUNZIP.EXE and PKZIP.EXE"), empty when both were found.
std::string ArchiversMissing() {
  std::string missing;
  if (!ToolInPath("PKUNZIP.EXE")) {
    ShowImportBanner();
    console::WriteLn();
    console::WriteLn("ERROR: PKUNZIP.EXE not found in PATH statement!");
    missing = "PKUNZIP.EXE";
  }
  if (!ToolInPath("PKZIP.EXE")) {
    if (missing.empty()) {
      ShowImportBanner();
      console::WriteLn();
    }
    console::WriteLn("ERROR: PKZIP.EXE not found in PATH statement!");
    missing += missing.empty() ? "PKZIP.EXE" : " and PKZIP.EXE";
  }
  return missing;
}

// Every ordinary *.ZIP file except the importer's own C_ outputs. The search lists its
// matches at once, so the runs' own files and directories do not disturb it.
void ConvertEveryArchive(const CommandInterpreterPath& interpreter) {
  dos::SearchRec search;
  for (int found = dos::FindFirst("*.ZIP", dos::kAttrArchive, search); found == 0; found = dos::FindNext(search)) {
    if (search.found.name.starts_with("C_")) continue;
    ConvertArchive(search.found.name, interpreter);
  }
}

// The body runs at least once, so no argument at all hands over the empty name. The
// counter is as wide as the list: the host passes more than 255 arguments.
void ConvertNamedArchives(const std::vector<std::string>& arguments, const CommandInterpreterPath& interpreter) {
  std::size_t counter = 0;
  do {
    ++counter;
    ConvertArchive(counter <= arguments.size() ? std::string_view(arguments[counter - 1]) : std::string_view(),
                   interpreter);
  } while (counter < arguments.size());
}

}  // namespace

void RunImporter(const std::vector<std::string>& arguments) {
  // Registered before the console's end handler, so it runs after it: the report comes
  // below the finished screen.
  dos::OnProgramEnd(WriteImportProblems);
  AddInstalledHelpersToPath();
  console::Init();
  if (const std::string missing = ArchiversMissing(); !missing.empty()) {
    console::WriteLn();
    // Nothing can be converted: a script must not take that for success.
    const std::string path = dos::GetEnv("PATH");
    FileProblem(missing + " not found in the current directory or along PATH (" + (path.empty() ? "empty" : path) +
                ")");
    dos::EndProgram(1);
  }
  const CommandInterpreterPath interpreter = CommandInterpreter();
  ShortString<15> mode(arguments.empty() ? std::string_view() : std::string_view(arguments[0]));
  UpCaseAll(mode);
  if (mode == "*" || mode == "*.ZIP") {
    ConvertEveryArchive(interpreter);
  } else {
    ConvertNamedArchives(arguments, interpreter);
  }
  StopIfInterrupted();  // one that came after the last run's end
  // Every name handled. An archive that was not converted makes it 1, so that a
  // script can tell.
  dos::EndProgram(ImportProblemsFiled() ? 1 : 0);
}

}  // namespace importer
