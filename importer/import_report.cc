/*
 * Collects what went wrong while an archive is converted and turns it into lines for standard
 * error. Each command's result goes through UnpackFailure or PackFailure, whose cause lands in
 * problems_. File then words these by made_, which only ArchivePacked sets, so ArchivePacked has
 * to come before File. Filed lines gather in one list for the whole program, which decides
 * ImportProblemsFiled and which WriteImportProblems prints at the end.
 */
#include "importer/import_report.h"

#include <string_view>
#include <utility>

#include "common/short_string.h"
#include "platform/dos_file.h"
#include "platform/error_stream.h"
#include "platform/text_file.h"
#include "tools/archive_name.h"

using common::String255;

namespace importer {
namespace {

// Built at first use and shared by every report, so the lines outlive the report that filed them
// and keep their order.
std::vector<std::string>& Filed() {
  static std::vector<std::string> lines;
  return lines;
}

// Holds one report at a time: the destructor sets it to null, not back to an earlier report, so
// two reports must not overlap.
const ArchiveReport* under_way = nullptr;

// What a run-time error's number means, for a reader of standard error.
std::string_view Meaning(int code) {
  switch (code) {
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kTooManyOpenFiles:
      return "too many open files";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kReadPastEnd:
      return "read past the end of a file";
    case dos::kWriteFailed:
      return "write failed: disk full?";
    case dos::kHeapExhausted:
      return "out of memory";
    default:
      return "error";
  }
}

// The status of a command that a signal ended, as the command interpreter reports it.
constexpr int kEndedBySignal = 128;

// For example "packing group ROCK ended with exit status 12".
std::string EndedWith(std::string_view what, int exit_code) {
  return std::string(what) + " ended with exit status " + std::to_string(exit_code);
}

// The unpacker's own error and warning lines in its listing.
std::vector<std::string> ArchiverErrorLines(std::string_view listing, bool missing_spec_counts) {
  std::vector<std::string> lines;
  dos::TextFile file;
  // A listing that cannot be opened counts as one without error lines; the caller then has only
  // the exit status to go by.
  if (file.OpenRead(listing) != 0) return lines;
  String255 line;
  while (!file.AtEnd() && file.ReadLine(line) == 0) {
    if (!line.StartsWith("PKUNZIP: (")) continue;
    if (!missing_spec_counts && line.StartsWith("PKUNZIP: (W18)")) continue;
    lines.emplace_back(line.view());
  }
  file.Close();
  return lines;
}

}  // namespace

// The name comes without its extension: "ROCK" gives "C_ROCK.ZIP". The interpreter path is kept by
// reference and must outlive the report.
ArchiveReport::ArchiveReport(std::string_view archive_name, const CommandInterpreterPath& interpreter)
    : import_archive_("C_" + std::string(archive_name) + ".ZIP"), interpreter_(interpreter) {
  under_way = this;
}

ArchiveReport::~ArchiveReport() { under_way = nullptr; }

// made_ is still false at this point, so File words it as "not made". It files the first problem,
// so a cause recorded earlier would take the place of this one.
void ArchiveReport::NotMade(std::string_view cause) {
  Problem(std::string(cause));
  File();
}

std::string ArchiveReport::StartFailure(const CommandResult& result) const {
  return "can't run the command interpreter " + interpreter_ + " (error " + std::to_string(result.start_error) + ")";
}

std::string ArchiveReport::UnpackFailure(const CommandResult& result, std::string_view what,
                                         std::string_view listing, bool missing_spec_counts) const {
  // Checked first, because a command that never started has written no listing and has no exit
  // status of its own.
  if (result.start_error != 0) return StartFailure(result);
  std::vector<std::string> lines = ArchiverErrorLines(listing, missing_spec_counts);
  if (!lines.empty()) {
    std::string cause(what);
    for (const std::string& line : lines) cause += (&line == &lines.front() ? ": " : "; ") + line;
    return cause;
  }
  // Status 139 (128 + signal 11) is reported; status 1 without error lines gives the empty string,
  // no failure.
  return result.exit_code >= kEndedBySignal ? EndedWith(what, result.exit_code) : "";
}

// Never answers an empty string, so it is called only once the archive has been found wanting;
// even exit status 0 then yields a cause.
std::string ArchiveReport::PackFailure(const CommandResult& result, std::string_view what,
                                       std::string_view archive) const {
  if (result.start_error != 0) return StartFailure(result);
  if (result.exit_code != 0) return EndedWith(what, result.exit_code);
  return "pkzip wrote no complete " + std::string(archive);
}

void ArchiveReport::GroupsUnpacked(const CommandResult& result, std::string_view listing) {
  // Here a spec that matched nothing means an archive without group archives.
  if (std::string cause = UnpackFailure(result, "unpacking the group archives", listing, true); !cause.empty())
    Problem(std::move(cause));
}

void ArchiveReport::TablaturesUnpacked(const CommandResult& result, std::string_view group_name,
                                       std::string_view listing) {
  // Most groups lack some of the five kinds: a spec that matched nothing is no failure.
  if (std::string cause = UnpackFailure(result, "group " + std::string(group_name), listing, false);
      !cause.empty())
    Problem(std::move(cause));
}

void ArchiveReport::GroupPacked(const CommandResult& result, std::string_view group_name,
                                std::string_view group_archive, const std::vector<dos::DirEntry>& files) {
  // A group without tablature files has no archive; its unpacking has already said
  // whatever went wrong.
  if (files.empty() || HoldsEveryFile(group_archive, files)) return;
  Problem(PackFailure(result, "packing group " + std::string(group_name), tools::LastComponent(group_archive)));
}

void ArchiveReport::ArchivePacked(const CommandResult& result, std::string_view import_archive,
                                  const std::vector<dos::DirEntry>& files, const ArchiveBefore& before) {
  // Without files made_ stays false, even if an old import archive lies there.
  made_ = !files.empty() && HoldsEveryFile(import_archive, files, before);
  // An earlier problem already explains the missing archive, and File would name only the first
  // one anyway.
  if (made_ || !problems_.empty()) return;
  Problem(files.empty() ? "no tablature files to pack"
                        : PackFailure(result, "packing " + import_archive_, import_archive_));
}

void ArchiveReport::File() {
  if (problems_.empty()) return;
  if (!made_) {
    // What followed from the first cause would only repeat it.
    FileProblem(import_archive_ + " not made: " + problems_.front());
  } else {
    for (const std::string& problem : problems_) FileProblem(import_archive_ + " incomplete: " + problem);
  }
  // Emptied so that a second call files nothing twice.
  problems_.clear();
}

void FileProblem(std::string_view text) { Filed().push_back("tabimprt: " + std::string(text)); }

// Goes straight to the filed lines, past problems_, because the program ends before File could
// run.
void ArchiveReport::FileRuntimeError(const dos::EndingError& error) const {
  const std::string cause = "run-time error " + dos::ErrorNumberText(error.code) + " (" +
                            std::string(Meaning(error.code)) + ") at " + error.location;
  // After the import archive was written only the clearing up failed.
  Filed().push_back("tabimprt: " + import_archive_ + (made_ ? " made, but then " : " not made: ") + cause);
}

bool ImportProblemsFiled() { return !Filed().empty(); }

void WriteImportProblems() {
  // With no report alive the error belongs to no archive, and no line is added for it.
  if (const dos::EndingError& error = dos::EndingRuntimeError(); error.code != 0 && under_way)
    under_way->FileRuntimeError(error);
  std::string text;
  for (const std::string& line : Filed()) text += line + "\n";
  dos::WriteToStderr(text);
}

}  // namespace importer
