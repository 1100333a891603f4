// pkzip -ex ZIP: adds every ordinary file of the current directory (not hidden, not a
// directory, not the archive itself) to ZIP (".ZIP" added when it has no extension),
// creating it or replacing members of the same name: maximum deflate, the names as
// they are, in byte order, DOS timestamps from the modification times (held to the
// DOS date range). libzip streams the archive into a temporary file beside it, which
// is renamed onto the name, so that neither a failure nor an interrupt (which removes
// the temporary file) ever leaves half an archive under its name.
// With no file to add: "Nothing to do!" and no archive.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tools {

constexpr int kZipOk = 0;
constexpr int kZipNothingToDo = 1;
constexpr int kZipError = 2;

int RunPkzip(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
