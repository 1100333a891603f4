// The command tail that doscmd accepts: "/C", one program with its arguments separated
// by blanks, and at most one output redirection "> FILE". As for COMMAND.COM only '>',
// '<' and '|' are special; every other character is part of a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct DosCommand {
  std::vector<std::string> words;  // the program name, then its arguments
  std::string output;              // FILE of "> FILE"; empty when not redirected
};

// Empty on success, else why the tail is refused (a pipe, "<", ">>", a second
// redirection, no /C, no program, no file after '>').
std::string ParseCommandTail(std::string_view tail, DosCommand& command);

}  // namespace tools
