#include "upgrader/outcome_line.h"

#include <utility>

#include "platform/error_stream.h"
#include "platform/program_end.h"

namespace {

std::string& Line() {
  static std::string line;
  return line;
}

void WriteLine() { dos::WriteToStderr(Line()); }

}  // namespace

void PrepareOutcomeLine() { dos::OnProgramEnd(WriteLine); }

void SetOutcomeLine(std::string line) { Line() = std::move(line) + "\n"; }
