/*
 * Holds a line in memory until the handler registered for the program's end passes it to standard
 * error.
 */
#include "upgrader/outcome_line.h"

#include <unistd.h>

#include <utility>

#include "platform/error_stream.h"
#include "platform/program_end.h"

namespace upgrader {
namespace {

std::string& Line() {
  static std::string line;
  return line;
}

// Passes an empty string when no line was set.
void WriteLine() { dos::WriteToStderr(Line()); }

}  // namespace

void PrepareOutcomeLine() { dos::OnProgramEnd(WriteLine); }

void SetOutcomeLine(std::string line, Audience audience) {
  if (audience == Audience::kScripts && isatty(STDIN_FILENO)) return;
  Line() = std::move(line) + "\n";
}

}  // namespace upgrader
