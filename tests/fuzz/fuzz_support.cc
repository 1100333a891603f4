#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "platform/program_end.h"

namespace fuzz {

void CatchProgramEnds() {
  dos::SetEndHook([](int code) { throw ProgramEnded{code}; });
  dos::SetReportSink([](std::string_view) { return true; });
}

void Require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace fuzz
