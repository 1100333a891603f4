// Reading a host directory, for the DOS name lookup and the directory search.
#pragma once

#include <string>
#include <vector>

namespace dos {

// The names in host directory dir ("" is the current directory), "." and ".." left
// out, in byte order. err receives the errno of a failure (0 on success).
std::vector<std::string> DirectoryNames(const std::string& dir, int& err);

// Whether a host path names an existing directory (a link to one counts).
bool IsDirectory(const std::string& host_path);

// dir and name joined with "/" ("" is the current directory).
std::string JoinHost(const std::string& dir, const std::string& name);

}  // namespace dos
