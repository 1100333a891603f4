// The archive named on an archiver's command line.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// What follows the last '\' or '/' of a DOS name (all of it when there is none).
std::string_view LastComponent(std::string_view dos_name);

// The DOS name with ".ZIP" added when its last component has no extension (no '.'):
// ".zip" instead when only that exists as written, so that the archive is found by its
// exact name (names ignore case; the lookup of one missing as written reads the whole
// directory).
std::string ZipFileName(std::string_view dos_name);

// The archive an unpacker opens: ZipFileName, or, when that does not exist and the
// name does not end in ".ZIP", the name with ".ZIP" (or ".zip", as above) added all the
// same, so that a group whose own name has a dot ("$\DR._JOHN" from DR._JOHN.ZIP) is
// still found.
std::string ZipFileToRead(std::string_view dos_name);

// The archive a packer writes: ".ZIP" added unless the name already ends in it (any
// case), so that "conv\DR._JOHN" becomes DR._JOHN.ZIP like every other group.
std::string ZipFileToWrite(std::string_view dos_name);

// The name as the archivers report it: upper case (letters a to z only).
std::string ReportedName(std::string_view dos_name);

}  // namespace tools
