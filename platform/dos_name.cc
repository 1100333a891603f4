#include "platform/dos_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/letter_case.h"
#include "platform/host_dir.h"
#include "platform/listing_cache.h"

using common::SameIgnoringCase;
using common::UpCase;

namespace dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct DosPath {
  bool absolute = false;
  std::vector<std::string> components;  // trailing blanks removed, empty ones dropped
};

// Doubled or trailing separators and components of blanks alone leave nothing behind, so a name
// made only of separators gives an absolute path with no components.
DosPath Split(std::string_view dos_name) {
  DosPath path;
  path.absolute = !dos_name.empty() && IsSeparator(dos_name.front());
  std::size_t start = 0;
  while (start < dos_name.size()) {
    std::size_t end = start;
    while (end < dos_name.size() && !IsSeparator(dos_name[end])) ++end;
    std::string_view component = dos_name.substr(start, end - start);
    while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
    if (!component.empty()) path.components.emplace_back(component);
    // After the last component end equals the size, so start passes it by one and the loop stops.
    start = end + 1;
  }
  return path;
}

// The entry of host directory dir that the DOS component names, or "" when none does.
std::string Lookup(const std::string& dir, const std::string& component) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an entry; an exact
  // match also skips the case-insensitive search.
  if (lstat(JoinHost(dir, component).c_str(), &st) == 0) return component;
  return FirstCaseMatch(dir, component);
}

bool IsExecutableFile(const std::string& host_path) {
  struct stat st;
  // The regular-file test is needed because directories usually carry execute permission too.
  return stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host_path.c_str(), X_OK) == 0;
}

// Lookups of several components in one host directory: each as written, and when that
// is missing, in the directory's names, read once for all of them.
class DirLookup {
 public:
  explicit DirLookup(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }

  // As Lookup(dir(), component).
  std::string Find(const std::string& component) {
    struct stat st;
    if (lstat(JoinHost(dir_, component).c_str(), &st) == 0) return component;
    if (!names_) {
      int err = 0;
      names_ = DirectoryNames(dir_, err);  // in byte order: the first match is the least
    }
    auto match = std::find_if(names_->begin(), names_->end(),
                              [&](const std::string& name) { return SameIgnoringCase(name, component); });
    return match == names_->end() ? std::string() : *match;
  }

 private:
  std::string dir_;
  std::optional<std::vector<std::string>> names_;
};

// A DOS program name X.EXE or X.COM also names the host executable x.
std::string LookupProgram(DirLookup& in, const std::string& component) {
  std::string found = in.Find(component);
  if (!found.empty() && !IsDirectory(JoinHost(in.dir(), found))) return found;
  if (component.size() > 4) {
    std::string_view extension = std::string_view(component).substr(component.size() - 4);
    if (SameIgnoringCase(extension, ".EXE") || SameIgnoringCase(extension, ".COM")) {
      std::string stem = in.Find(component.substr(0, component.size() - 4));
      if (!stem.empty() && IsExecutableFile(JoinHost(in.dir(), stem))) return stem;
    }
  }
  return found;
}

HostName Resolve(const std::string& base, std::string_view dos_name, bool program) {
  DosPath dos_path = Split(dos_name);
  HostName host;
  host.path = dos_path.absolute ? "/" : base;
  for (std::size_t i = 0; i < dos_path.components.size(); ++i) {
    const std::string& component = dos_path.components[i];
    bool last = i + 1 == dos_path.components.size();
    std::string found;
    if (component == "." || component == "..")
      found = component;
    else if (!host.parent_missing && program && last) {
      DirLookup in(host.path);
      found = LookupProgram(in, component);
    } else if (!host.parent_missing) {
      found = Lookup(host.path, component);
    }
    if (found.empty()) {
      found = component;
      if (!last) host.parent_missing = true;
      host.missing = true;
    }
    host.path = JoinHost(host.path, found);
  }
  return host;
}

// On a mismatch the latest '*' takes one more character and matching resumes behind it; earlier
// stars need no second try. For A*S.ZIP against a-class.zip, the first "s" fits S but the next "s"
// does not fit the dot, so the star grows by one and the second "s" completes the match.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpCase(pattern[p]) == UpCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// What precedes the last component of a DOS name, its separator included.
std::string_view DirectoryPart(std::string_view dos_name) {
  const std::size_t cut = dos_name.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : dos_name.substr(0, cut + 1);
}

// The first of names (which differ in their last component only) that counts at place
// ("" or a DOS directory name ending in a separator): it exists as a program and is not
// a directory.
FoundProgram SearchPlace(std::span<const std::string> names, const std::string& place) {
  const std::string_view dir_part = DirectoryPart(names.front());
  const HostName dir = ResolveName(place + std::string(dir_part));
  if (dir.missing) return {};
  DirLookup in(dir.path);
  for (const std::string& name : names) {
    std::string last = name.substr(dir_part.size());
    while (!last.empty() && last.back() == ' ') last.pop_back();  // as Split drops them
    const std::string found = LookupProgram(in, last);
    if (found.empty()) continue;
    const std::string host_path = JoinHost(in.dir(), found);
    struct stat st;
    if (stat(host_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return {place + name, host_path};
  }
  return {};
}

}  // namespace

HostName ResolveName(std::string_view dos_name) { return Resolve("", dos_name, false); }
HostName ResolveNameIn(const std::string& host_dir, std::string_view dos_name) {
  return Resolve(host_dir, dos_name, false);
}
HostName ResolveProgram(std::string_view dos_name) { return Resolve("", dos_name, true); }

std::string AsWritten(std::string_view dos_name) {
  DosPath dos_path = Split(dos_name);
  std::string path = dos_path.absolute ? "/" : "";
  for (const std::string& component : dos_path.components) path = JoinHost(path, component);
  return path;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  // As on DOS, "NAME.*" also matches NAME without an extension; so "*.*" matches all.
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         Glob(pattern.substr(0, pattern.size() - 2), name);
}

std::string ExpandFullPath(std::string_view dos_name) {
  DosPath dos_path = Split(dos_name);
  std::vector<std::string> full;
  if (!dos_path.absolute) {
    // Given a null buffer, getcwd allocates the result, which free must release. If it fails, the
    // name is expanded from the root.
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    std::string_view rest = cwd ? cwd.get() : "";
    while (!rest.empty()) {
      std::size_t end = rest.find('/');
      // end is 0 at the leading '/', which must not add an empty component.
      if (end != 0) full.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (const std::string& component : dos_path.components) {
    if (component == "..") {
      // At the root ".." has nothing to remove, so \..\.. stays at C:\.
      if (!full.empty()) full.pop_back();
    } else if (component != ".") {
      full.push_back(component);
    }
  }
  std::string expanded = "C:";
  // The loop below puts a separator before each component, so the bare root needs its own.
  if (full.empty()) expanded += '\\';
  for (const std::string& component : full) {
    expanded += '\\';
    for (char c : component) expanded += UpCase(c);
  }
  return expanded;
}

std::string SearchPath(std::string_view name, std::string_view path_list) {
  const std::string names[] = {std::string(name)};
  return SearchPath(names, path_list).dos_name;
}

FoundProgram SearchPath(std::span<const std::string> names, std::string_view path_list) {
  if (names.empty()) return {};
  if (FoundProgram found = SearchPlace(names, ""); !found.dos_name.empty()) return found;
  // Entries are split at ':' as well, so none ends in ':'; a host entry may end in '/'.
  while (!path_list.empty()) {
    std::size_t end = path_list.find_first_of(";:");
    std::string_view entry = path_list.substr(0, end);
    if (!entry.empty()) {
      std::string place(entry);
      if (!IsSeparator(place.back())) place += '\\';
      if (FoundProgram found = SearchPlace(names, place); !found.dos_name.empty()) return found;
    }
    if (end == std::string_view::npos) break;
    path_list.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace dos
