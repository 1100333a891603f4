// What scripts learn from tabimprt: after the screen has ended, one line on standard
// error for each archive whose import archive C_<NAME>.ZIP was not made or is
// incomplete, naming it and the cause, and exit status 1. A run in which everything
// was converted says nothing here.
//
// The conversion run itself goes on as before whatever a command did; it only hands
// each command's result to the archive's report, which looks at the archiver's own
// error lines in the listings and at the archives the packer wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importer/archiver_commands.h"
#include "importer/packed_archive.h"
#include "platform/dos_error.h"
#include "platform/find_file.h"

namespace importer {

class ArchiveReport {
 public:
  // The report under way is the one a run-time error is laid to (WriteImportProblems).
  ArchiveReport(std::string_view archive_name, const CommandInterpreterPath& interpreter);
  ~ArchiveReport();
  ArchiveReport(const ArchiveReport&) = delete;
  ArchiveReport& operator=(const ArchiveReport&) = delete;

  // Nothing was converted, for cause (a missing archive, too little disk space); the
  // verdict is filed at once.
  void NotMade(std::string_view cause);

  // The four commands as they ended. An unpacking is judged by its listing (where the
  // unpacker's report went), a packing by the archive it should have written (a DOS
  // name) holding the files it was to pack.
  void GroupsUnpacked(const CommandResult& result, std::string_view listing);
  void TablaturesUnpacked(const CommandResult& result, std::string_view group_name, std::string_view listing);
  void GroupPacked(const CommandResult& result, std::string_view group_name, std::string_view group_archive,
                   const std::vector<dos::DirEntry>& files);
  // import_archive: the DOS name under which C_<NAME>.ZIP should now be found; before:
  // how it stood before the command.
  void ArchivePacked(const CommandResult& result, std::string_view import_archive,
                     const std::vector<dos::DirEntry>& files, const ArchiveBefore& before);

  // Files the verdict: "not made" with the first cause found, or "incomplete" with
  // one line for each cause (a skipped group archive among them); nothing when all
  // went well.
  void File();
  // Files the run-time error that ends the program during this archive's run, with
  // the meaning of its number, as the one cause.
  void FileRuntimeError(const dos::EndingError& error) const;

 private:
  void Problem(std::string cause) { problems_.push_back(std::move(cause)); }
  // That the command interpreter could not be started, and why.
  std::string StartFailure(const CommandResult& result) const;
  // What went wrong in an unpacking: the interpreter's start failure, the unpacker's
  // error lines in listing (its warnings W18 about a spec that matched nothing only
  // when they count), or its status when a signal ended it (a crash leaves no line).
  // An exit status alone says nothing. Empty when nothing went wrong.
  std::string UnpackFailure(const CommandResult& result, std::string_view what, std::string_view listing,
                            bool missing_spec_counts) const;
  // Why a packing wrote no complete archive: the interpreter's start failure, the exit
  // status, or else that none was written.
  std::string PackFailure(const CommandResult& result, std::string_view what, std::string_view archive) const;

  std::string import_archive_;  // "C_<NAME>.ZIP"
  const CommandInterpreterPath& interpreter_;
  std::vector<std::string> problems_;
  bool made_ = false;
};

// Files one line ("tabimprt: " and text): of an archive's report, of a run that cannot
// start, or of one that another run holds off.
void FileProblem(std::string_view text);

// The lines filed so far, written to standard error; the console has ended when this
// runs (an end handler registered before the console's). A run-time error that ends
// the program is laid to the archive under way first.
void WriteImportProblems();
bool ImportProblemsFiled();

}  // namespace importer
