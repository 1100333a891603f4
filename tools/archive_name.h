// The archive named on an archiver's command line.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// What follows the last '\' or '/' of a DOS name (all of it when there is none).
std::string_view LastComponent(std::string_view dos_name);

// The DOS name with ".ZIP" added when its last component has no extension (no '.').
std::string ZipFileName(std::string_view dos_name);

// The name as the archivers report it: upper case (letters a to z only).
std::string ReportedName(std::string_view dos_name);

}  // namespace tools
