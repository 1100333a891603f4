// The line on standard error that tells a user or a script why a run ended as it did,
// written once the screen has ended, so that it never lands inside the drawn screen.
#pragma once

#include <string>

namespace upgrader {

// Before the console starts, so that the line comes after the console's own end.
void PrepareOutcomeLine();
// The line to write, without its line end; the last one set counts. A line for scripts
// only is dropped when standard input is a terminal: a user there reads the screen.
enum class Audience { kEveryone, kScripts };
void SetOutcomeLine(std::string line, Audience audience = Audience::kEveryone);

}  // namespace upgrader
