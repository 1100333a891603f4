#include "importer/work_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "platform/host_calls.h"
#include "platform/host_dir.h"
#include "tools/listing_layout.h"

namespace importer {
namespace {

namespace listing = tools::listing;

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
  bool inside_dollar;             // looked at only inside a "$" of ours
};
constexpr std::array<WorkDirectory, 3> kWorkDirectories{{
    {listing::kGroupDirectory, listing::kTablatureSubdirectory, false},
    {listing::kTablatureDirectory, "", true},
    {"conv", "", false},
}};

Kind KindOf(const WorkDirectory& work) {
  const std::string dir = dos::ResolveName(work.dos_name).path;
  if (!dos::IsDirectory(dir)) return Kind::kAbsent;
  int err = 0;
  const std::vector<std::string> names = dos::DirectoryNames(dir, err);
  if (err != 0) return Kind::kForeign;  // what it holds cannot be seen
  if (std::ranges::find(names, kMarker) == names.end()) return names.empty() ? Kind::kFree : Kind::kForeign;
  // The one subdirectory it may hold, as the run finds it.
  const std::string allowed = work.subdirectory.empty() ? "" : dos::ResolveNameIn(dir, work.subdirectory).path;
  for (const std::string& name : names) {
    const std::string path = dos::JoinHost(dir, name);
    struct stat st;
    if (path != allowed && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Kind::kForeign;
  }
  return Kind::kOurs;
}

int Failure() { return dos::ErrorFromErrno(errno); }

// The listings a marker names: its lines after the first that end as a listing's name
// does and are a plain name in the start directory (nothing else is ever deleted on a
// marker's word).
std::vector<std::string> ListingsNamedIn(const std::string& marker) {
  std::vector<std::string> listings;
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  for (bool first = true; std::getline(in, line); first = false)
    if (!first && (line.ends_with(".tx$") || line.ends_with(".t$$")) && line.find_first_of("\\/:") == std::string::npos)
      listings.push_back(line);
  return listings;
}

// Deletes every entry of host directory dir except its subdirectories and the marker;
// answers the DOS error number of the first failure (0 when none).
int DeleteFilesIn(const std::string& dir) {
  int first_failure = 0;
  int err = 0;
  for (const std::string& name : dos::DirectoryNames(dir, err)) {
    if (name == kMarker) continue;
    const std::string path = dos::JoinHost(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (host::calls.unlink(path.c_str()) != 0 && first_failure == 0) first_failure = Failure();
  }
  return first_failure != 0 ? first_failure : dos::ErrorFromErrno(err);
}

bool Marked(const std::string& dir) {
  struct stat st;
  return lstat(dos::JoinHost(dir, kMarker).c_str(), &st) == 0;
}

}  // namespace

std::string WorkDirectoryInTheWay() {
  bool dollar_ours = false;
  for (const WorkDirectory& work : kWorkDirectories) {
    if (work.inside_dollar && !dollar_ours) continue;
    const Kind kind = KindOf(work);
    if (kind == Kind::kForeign) return std::string(work.dos_name);
    if (work.dos_name == listing::kGroupDirectory) dollar_ours = kind == Kind::kOurs;
  }
  return "";
}

void EmptyLeftWorkDirectories() {
  for (const WorkDirectory& work : kWorkDirectories) {
    if (KindOf(work) != Kind::kOurs) continue;
    const std::string dir = dos::ResolveName(work.dos_name).path;
    for (const std::string& listing : ListingsNamedIn(dos::JoinHost(dir, kMarker))) DeleteListing(listing);
    dos::Checked(dos::Where{kProcedure, "empty", work.dos_name}, [&] { return DeleteFilesIn(dir); });
  }
}

void RemoveMarkedWorkDirectory(std::string_view dos_name) {
  const std::string dir = dos::ResolveName(dos_name).path;
  if (!Marked(dir)) return;
  DeleteFilesIn(dir);
  RemoveWorkDirectory(dos_name);
}

void DeleteListing(const std::string& dos_name) {
  dos::Checked(dos::Where{kProcedure, "delete", dos_name}, [&] {
    const int code = dos::Erase(dos_name);
    return code == dos::kFileNotFound || code == dos::kPathNotFound ? 0 : code;
  });
}

void MarkWorkDirectory(std::string_view dos_name, std::string_view listings) {
  const std::string marker = dos::JoinHost(dos::ResolveName(dos_name).path, kMarker);
  const std::string text = std::string(kMarkerText) + std::string(listings);
  dos::Checked(dos::Where{kProcedure, "mark", dos_name}, [&] {
    const int fd = host::calls.open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failure();
    const bool written = host::calls.write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : dos::kWriteFailed;
  });
}

int RemoveWorkDirectory(std::string_view dos_name) {
  const std::string dir = dos::ResolveName(dos_name).path;
  const std::string marker = dos::JoinHost(dir, kMarker);
  std::ifstream in(marker, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (host::calls.unlink(marker.c_str()) != 0 && errno != ENOENT) return Failure();
  if (rmdir(dir.c_str()) == 0) return 0;
  const int code = dos::ErrorFromErrno(errno, true);
  // Still ours: a later run may empty it, where an unmarked directory holding anything
  // would be refused for good.
  std::ofstream(marker, std::ios::binary) << text;
  return code;
}

}  // namespace importer
