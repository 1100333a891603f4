/*
 * Builds the help or version answer as one string, so a single write and exit serve both.
 */
#include "common/program_info.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/version.h"

namespace common {

std::string VersionText(std::string_view name) {
  return std::string(name) + " (Chorix tools) " + std::string(kPackageVersion) + "\n";
}

void AnswerHelpOrVersion(int argc, char** argv, const ProgramInfo& info) {
  // argc counts the program name too, so 2 means one argument and argv[1] exists.
  if (argc != 2) return;
  const std::string_view argument = argv[1];
  std::string text;
  if (argument == "--help" || argument == "-h") {
    text = info.usage;
  } else if (argument == "--version") {
    text = VersionText(info.name);
  } else {
    return;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Output is buffered, so a full disk may show only at the flush; exit code 0 needs both steps to
  // succeed.
  std::exit(written && std::fflush(stdout) == 0 ? 0 : 1);
}

}  // namespace common
