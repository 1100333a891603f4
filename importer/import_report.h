// What scripts learn from tabimprt: after the screen has ended, one line on standard
// error for each archive whose import archive C_<NAME>.ZIP was not made or is
// incomplete, naming it and the cause, and exit status 1. A run in which everything
// was converted says nothing here.
//
// The conversion run itself goes on as before whatever a command did; it only hands
// each command's result to the archive's report, which looks at the exit codes and at
// the archiver's own error lines in the listings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importer/archiver_commands.h"

namespace importer {

class ArchiveReport {
 public:
  ArchiveReport(std::string_view archive_name, const CommandInterpreterPath& interpreter);

  // Nothing was converted, for cause (a missing archive, too little disk space); the
  // verdict is filed at once.
  void NotMade(std::string_view cause);

  // The four commands as they ended; listing is where the unpacker's report went.
  void GroupsUnpacked(const CommandResult& result, std::string_view listing);
  void TablaturesUnpacked(const CommandResult& result, std::string_view group_name, std::string_view listing);
  void GroupPacked(const CommandResult& result, std::string_view group_name);
  // import_archive: the DOS name under which C_<NAME>.ZIP should now be found.
  void ArchivePacked(const CommandResult& result, std::string_view import_archive);

  // Files the verdict: "not made" with the first cause found, or "incomplete" with
  // one line for each cause (a skipped group archive among them); nothing when all
  // went well.
  void File();

 private:
  void Problem(std::string cause) { problems_.push_back(std::move(cause)); }
  // The interpreter's start failure, or the archiver's error lines in listing (its
  // warnings W18 about a spec that matched nothing only when they count), or else
  // the exit code. Empty when the command succeeded.
  std::string CauseOf(const CommandResult& result, std::string_view what, std::string_view listing,
                      bool missing_spec_counts) const;

  std::string import_archive_;  // "C_<NAME>.ZIP"
  const CommandInterpreterPath& interpreter_;
  std::vector<std::string> problems_;
  bool made_ = false;
};

// Files a line about the whole run rather than one archive ("tabimprt: " and text).
void FileRunProblem(std::string_view text);

// The lines filed so far, written to standard error; the console has ended when this
// runs (an end handler registered before the console's).
void WriteImportProblems();
bool ImportProblemsFiled();

}  // namespace importer
