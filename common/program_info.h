// --help (or -h) and --version, as users of command-line tools expect them: any one as the
// only argument prints on standard output and ends the program at once, before it
// looks at anything else. Every other command line is left to the program.
#pragma once

#include <string>
#include <string_view>

namespace common {

struct ProgramInfo {
  std::string_view name;   // as the user types it: "tabimprt"
  std::string_view usage;  // the short usage text, each line ended by "\n"
};

// "<name> (Chorix tools) <version>\n": what every program prints for --version.
std::string VersionText(std::string_view name);

// Prints info.usage for "--help" and "-h", "<name> (Chorix tools) <version>" for "--version",
// and exits: 0, or 1 when standard output could not take it. Returns otherwise.
void AnswerHelpOrVersion(int argc, char** argv, const ProgramInfo& info);

}  // namespace common
