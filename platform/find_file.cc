#include "platform/find_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/letter_case.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/host_dir.h"

using common::UpCaseAll;

namespace dos {
namespace {

// The host's facts as DOS attributes: directory, hidden for a name beginning with '.',
// system for what is neither a regular file nor a directory, read-only when the owner
// may not write, archive for every regular file.
std::uint8_t Attributes(const struct stat& st, std::string_view name) {
  std::uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : S_ISREG(st.st_mode) ? kAttrArchive : kAttrSystem;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (name.starts_with('.')) attr |= kAttrHidden;
  return attr;
}

// stat, or lstat for a link that leads nowhere.
bool StatEntry(const std::string& host_path, struct stat& st) {
  return stat(host_path.c_str(), &st) == 0 || lstat(host_path.c_str(), &st) == 0;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::uint8_t AttributesOf(const std::string& host_path) {
  struct stat st;
  return StatEntry(host_path, st) ? Attributes(st, BaseName(host_path)) : 0;
}

int FindFirst(std::string_view pattern, std::uint8_t mask, SearchRec& rec) {
  rec = SearchRec{};
  std::size_t cut = pattern.find_last_of("\\/");
  std::string_view name_pattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  while (!name_pattern.empty() && name_pattern.back() == ' ') name_pattern.remove_suffix(1);
  // The separator stays with the directory part, so that "\*.*" searches the root.
  std::string dir = cut == std::string_view::npos ? "" : ResolveName(pattern.substr(0, cut + 1)).path;

  int err = 0;
  std::vector<std::string> names = DirectoryNames(dir, err);
  if (err != 0) return ErrorFromErrno(err, true);  // a missing directory: path not found
  const std::uint8_t only_when_asked = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (const std::string& name : names) {
    if (!WildcardMatch(name_pattern, name)) continue;
    struct stat st;
    if (!StatEntry(JoinHost(dir, name), st)) continue;  // gone since the directory was read
    DirEntry entry;
    entry.attr = Attributes(st, name);
    if (entry.attr & only_when_asked & ~mask) continue;
    entry.name = name;
    UpCaseAll(entry.name);
    entry.host_name = name;
    entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
    rec.pending.push_back(std::move(entry));
  }
  // By the names as reported; names that differ only in case keep the host's order.
  std::stable_sort(rec.pending.begin(), rec.pending.end(),
                   [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return FindNext(rec);
}

int FindNext(SearchRec& rec) {
  if (rec.next >= rec.pending.size()) return kNoMoreFiles;
  rec.found = rec.pending[rec.next++];
  return 0;
}

}  // namespace dos
