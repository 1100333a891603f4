// The environment and the command line as a DOS program sees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

std::string GetEnv(std::string_view name);  // empty when not set

// The arguments after the program name, joined with blanks as DOS receives its command
// tail, then split at every run of characters whose code is at most that of the blank.
std::vector<std::string> CommandArguments(int argc, char** argv);

}  // namespace dos
