/*
 * Lists a directory through the POSIX calls, with the handle closed by its owning pointer, and
 * offers small helpers to test and join paths.
 */
#include "platform/host_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace dos {

std::vector<std::string> DirectoryNames(const std::string& dir, int& err) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
  if (!d) {
    err = errno;
    return names;
  }
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* entry = readdir(d.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  err = errno;
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace dos
