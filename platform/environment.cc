/*
 * Looks up environment variables through the C library, and joins the arguments into one string
 * that is split again, so grouping done by shell quotes is lost.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <utility>

namespace dos {

std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::vector<std::string> arguments;
  std::string current;
  for (char c : tail) {
    if (static_cast<unsigned char>(c) <= 0x20) {
      if (!current.empty()) arguments.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before the next word.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace dos
