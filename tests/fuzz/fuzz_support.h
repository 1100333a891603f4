// What the fuzz targets share: the programs' ends caught instead of ending the fuzzing
// process, and a property check whose failure libFuzzer reports as a crash (and keeps
// the input of).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/dos_error.h"

namespace fuzz {

// Thrown by dos::EndProgram once CatchProgramEnds has run.
struct ProgramEnded {
  int code;
};

// Makes dos::EndProgram throw ProgramEnded, and keeps the run-time error reports off
// standard output. Call it once, from LLVMFuzzerInitialize.
void CatchProgramEnds();

// Runs f. Answers the exit code the program would have ended with, or -1 when f
// returned. A failure left pending is dropped, so that it does not end the next input.
template <class F>
int RunToEnd(F f) {
  try {
    f();
    return -1;
  } catch (const ProgramEnded& end) {
    dos::ForgetPending();
    return end.code;
  }
}

// Aborts with what when ok is false: a broken property is a finding.
void Require(bool ok, std::string_view what);

// A new directory under the temporary directory (canonical, so that it compares with
// what getcwd answers), removed with its contents when the process exits normally.
std::filesystem::path ScratchDirectory(std::string_view prefix);

// Creates or empties path and writes bytes into it.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace fuzz
