/*
 * Gives fuzz targets their shared plumbing: property checks that abort the process, scratch
 * directories and files, and a hook that turns a program end into a ProgramEnded exception for the
 * caller to catch.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/program_end.h"

namespace fuzz {

void CatchProgramEnds() {
  dos::SetEndHook([](int code) { throw ProgramEnded{code}; });
  dos::SetReportSink([](std::string_view) { return true; });
}

void Require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  // abort skips the exit handlers, so a broken property leaves the scratch directories on disk.
  std::abort();
}

std::filesystem::path ScratchDirectory(std::string_view prefix) {
  namespace fs = std::filesystem;
  static std::vector<fs::path> made;  // removed at exit
  std::string name = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  Require(mkdtemp(name.data()) != nullptr, "mkdtemp");
  if (made.empty()) {
    // Registered once, after made is constructed, so it runs before made is destroyed.
    std::atexit([] {
      std::error_code ignored;
      for (const fs::path& dir : made) fs::remove_all(dir, ignored);
    });
  }
  made.push_back(fs::canonical(name));
  return made.back();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "write a scratch file");
}

}  // namespace fuzz
