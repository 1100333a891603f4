// DOS names on the host file system: "\" (or "/") separates components, existing
// components are found without regard to case (an exact match wins, else the first
// case-insensitive match in byte order), trailing blanks of a component are ignored,
// and a program name X.EXE or X.COM also finds a host executable named x.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dos {

struct HostName {
  std::string path;             // host path; a missing component is kept as written
  bool parent_missing = false;  // a directory on the way does not exist
  bool missing = false;         // the last component does not exist, in any case
};

// For any file or directory operation: existing components resolved, the rest kept.
HostName ResolveName(std::string_view dos_name);
// As ResolveName for a relative dos_name under the host directory host_dir, which is
// taken as it is (not looked up itself).
HostName ResolveNameIn(const std::string& host_dir, std::string_view dos_name);
// As ResolveName, and a last component X.EXE / X.COM may also be found as host file x.
HostName ResolveProgram(std::string_view dos_name);
// The host path of dos_name with every component as written, nothing looked up: what
// ResolveName answers whenever all of them exist so (an operation that succeeds on it
// needs no lookups).
std::string AsWritten(std::string_view dos_name);

// DOS wildcards without regard to case: '*' any run of characters, '?' one character;
// "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// "C:" and the absolute form of dos_name (relative to the current directory, "." and
// ".." resolved textually), with "\" separators, upper case.
std::string ExpandFullPath(std::string_view dos_name);

// The first candidate that exists and is neither a directory nor a volume label:
// name itself, then for each entry of path_list (separated by ';', and ':' as on the
// host) the entry, a "\" unless it ends in ':' or '\', and name. Empty when none counts.
std::string SearchPath(std::string_view name, std::string_view path_list);

struct FoundProgram {
  std::string dos_name;   // the candidate found; empty when none counts
  std::string host_path;  // ResolveProgram of it
};
// As COMMAND.COM searches for a program: place by place (the current directory, then
// each entry of path_list), every one of names in turn at each place. The names differ
// in their last component only (NAME.COM, NAME.EXE, NAME.BAT): each place's directory
// is read at most once for all of them.
FoundProgram SearchPath(std::span<const std::string> names, std::string_view path_list);

}  // namespace dos
