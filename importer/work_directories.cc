#include "importer/work_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "platform/host_dir.h"

namespace importer {
namespace {

constexpr char kProcedure[] = "ConvertArchive";
constexpr char kMarker[] = ".tabimprt";
constexpr std::string_view kMarkerText = "A work directory of tabimprt: emptied and removed by its next run here.\n";

enum class Kind {
  kAbsent,   // missing, or no directory (the run's own attempt to make it reports that)
  kOurs,     // marked: left by an earlier run
  kFree,     // unmarked and empty: taken over as it is
  kForeign,  // unmarked and not empty, or ours with a directory we never make in it
};

struct WorkDirectory {
  std::string_view dos_name;
  std::string_view subdirectory;  // the one directory it may hold ("b" in "$")
};
constexpr std::array<WorkDirectory, 3> kWorkDirectories{{{"$", "b"}, {"$\\b", ""}, {"conv", ""}}};

bool IsMarker(std::string_view name) { return name == kMarker; }

Kind KindOf(const WorkDirectory& work) {
  const std::string dir = dos::ResolveName(work.dos_name).path;
  if (!dos::IsDirectory(dir)) return Kind::kAbsent;
  int err = 0;
  const std::vector<std::string> names = dos::DirectoryNames(dir, err);
  if (err != 0) return Kind::kForeign;  // what it holds cannot be seen
  bool marked = false;
  for (const std::string& name : names) marked = marked || IsMarker(name);
  if (!marked) return names.empty() ? Kind::kFree : Kind::kForeign;
  for (const std::string& name : names) {
    struct stat st;
    if (lstat(dos::JoinHost(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        !(!work.subdirectory.empty() && dos::ResolveNameIn(dir, work.subdirectory).path == dos::JoinHost(dir, name)))
      return Kind::kForeign;
  }
  return Kind::kOurs;
}

int Failure() { return dos::ErrorFromErrno(errno); }

// The listings a marker names: its lines after the first that end as a listing's name
// does (nothing else is ever deleted on a marker's word).
std::vector<std::string> ListingsNamedIn(const std::string& marker) {
  std::vector<std::string> listings;
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  for (bool first = true; std::getline(in, line); first = false)
    if (!first && (line.ends_with(".tx$") || line.ends_with(".t$$"))) listings.push_back(line);
  return listings;
}

}  // namespace

std::string WorkDirectoryInTheWay() {
  bool in_ours = false;  // "$\b" is looked at only inside a "$" of ours
  for (const WorkDirectory& work : kWorkDirectories) {
    if (work.dos_name == "$\\b" && !in_ours) continue;
    const Kind kind = KindOf(work);
    if (kind == Kind::kForeign) return std::string(work.dos_name);
    if (work.dos_name == "$") in_ours = kind == Kind::kOurs;
  }
  return "";
}

int DeleteFilesIn(const std::string& dir, Marker marker) {
  int first_failure = 0;
  int err = 0;
  for (const std::string& name : dos::DirectoryNames(dir, err)) {
    if (marker == Marker::kKept && IsMarker(name)) continue;
    const std::string path = dos::JoinHost(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlink(path.c_str()) != 0 && first_failure == 0) first_failure = Failure();
  }
  return first_failure != 0 ? first_failure : dos::ErrorFromErrno(err);
}

void EmptyLeftWorkDirectories() {
  for (const WorkDirectory& work : kWorkDirectories) {
    if (KindOf(work) != Kind::kOurs) continue;
    const std::string dir = dos::ResolveName(work.dos_name).path;
    for (const std::string& listing : ListingsNamedIn(dos::JoinHost(dir, kMarker)))
      dos::Checked(dos::Where(kProcedure, "delete", listing), [&] {
        const int code = dos::Erase(listing);
        return code == dos::kFileNotFound || code == dos::kPathNotFound ? 0 : code;
      });
    dos::Checked(dos::Where(kProcedure, "empty", work.dos_name), [&] { return DeleteFilesIn(dir, Marker::kKept); });
  }
}

void MarkWorkDirectory(std::string_view dos_name, std::string_view listings) {
  const std::string marker = dos::JoinHost(dos::ResolveName(dos_name).path, kMarker);
  const std::string text = std::string(kMarkerText) + std::string(listings);
  dos::Checked(dos::Where(kProcedure, "mark", dos_name), [&] {
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failure();
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : dos::kWriteFailed;
  });
}

void UnmarkWorkDirectory(std::string_view dos_name) {
  const std::string marker = dos::JoinHost(dos::ResolveName(dos_name).path, kMarker);
  dos::Checked(dos::Where(kProcedure, "unmark", dos_name),
               [&] { return unlink(marker.c_str()) == 0 || errno == ENOENT ? 0 : Failure(); });
}

}  // namespace importer
