#include "importer/import_report.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/short_string.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace importer {
namespace {

std::vector<std::string>& Filed() {
  static std::vector<std::string> lines;
  return lines;
}

// The unpacker's own error and warning lines in its listing.
std::vector<std::string> ArchiverErrorLines(std::string_view listing, bool missing_spec_counts) {
  std::vector<std::string> lines;
  dos::TextFile file;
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

ArchiveReport::ArchiveReport(std::string_view archive_name, const CommandInterpreterPath& interpreter)
    : import_archive_("C_" + std::string(archive_name) + ".ZIP"), interpreter_(interpreter) {}

void ArchiveReport::NotMade(std::string_view cause) {
  Problem(std::string(cause));
  File();
}

std::string ArchiveReport::CauseOf(const CommandResult& result, std::string_view what, std::string_view listing,
                                   bool missing_spec_counts) const {
  if (result.start_error != 0) {
    return "can't run the command interpreter " + interpreter_ + " (error " + std::to_string(result.start_error) + ")";
  }
  if (result.exit_code == 0) return "";
  if (!listing.empty()) {
    std::vector<std::string> lines = ArchiverErrorLines(listing, missing_spec_counts);
    if (!lines.empty()) {
      std::string cause(what);
      for (const std::string& line : lines) cause += (&line == &lines.front() ? ": " : "; ") + line;
      return cause;
    }
  }
  return std::string(what) + " ended with exit status " + std::to_string(result.exit_code);
}

void ArchiveReport::GroupsUnpacked(const CommandResult& result, std::string_view listing) {
  // Here a spec that matched nothing means an archive without group archives.
  if (std::string cause = CauseOf(result, "unpacking the group archives", listing, true); !cause.empty())
    Problem(std::move(cause));
}

void ArchiveReport::TablaturesUnpacked(const CommandResult& result, std::string_view group_name,
                                       std::string_view listing) {
  // Most groups lack some of the five kinds: pkunzip's exit code 1 (a spec that matched
  // nothing) is no failure.
  if (result.start_error == 0 && result.exit_code == 1) return;
  if (std::string cause = CauseOf(result, "group " + std::string(group_name), listing, false);
      !cause.empty())
    Problem(std::move(cause));
}

void ArchiveReport::GroupPacked(const CommandResult& result, std::string_view group_name) {
  // pkzip's exit code 1 (nothing to add) is a group without tablature files, whose
  // unpacking has already said whatever went wrong.
  if (result.start_error == 0 && result.exit_code == 1) return;
  if (std::string cause = CauseOf(result, "packing group " + std::string(group_name), "", false); !cause.empty())
    Problem(std::move(cause));
}

void ArchiveReport::ArchivePacked(const CommandResult& result, std::string_view import_archive) {
  dos::File file;
  made_ = result.Succeeded() && file.OpenExisting(import_archive, dos::Access::kRead) == 0;
  if (made_ || !problems_.empty()) return;
  if (result.start_error == 0 && result.exit_code == 1) {
    Problem("no tablature files to pack");
  } else if (std::string cause = CauseOf(result, "packing " + import_archive_, "", false); !cause.empty()) {
    Problem(std::move(cause));
  } else {
    Problem("pkzip wrote no " + import_archive_);
  }
}

void ArchiveReport::File() {
  if (problems_.empty()) return;
  if (!made_) {
    // What followed from the first cause would only repeat it.
    Filed().push_back("tabimprt: " + import_archive_ + " not made: " + problems_.front());
  } else {
    for (const std::string& problem : problems_) {
      Filed().push_back("tabimprt: " + import_archive_ + " incomplete: " + problem);
    }
  }
  problems_.clear();
}

void FileRunProblem(std::string_view text) { Filed().push_back("tabimprt: " + std::string(text)); }

bool ImportProblemsFiled() { return !Filed().empty(); }

void WriteImportProblems() {
  std::string text;
  for (const std::string& line : Filed()) text += line + "\n";
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;  // a second signal while interrupts are held
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace importer
