/*
 * Passes argument lists through a C-style argv and compares the resulting words, then sets and
 * clears one real environment variable to see both outcomes of the lookup.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace dos {
namespace {

using Args = std::vector<std::string>;

// Taken by value, since CommandArguments wants writable char pointers: they point into this copy,
// which lives until the call has returned.
std::vector<std::string> Split(Args argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return CommandArguments(static_cast<int>(argv.size()), pointers.data());
}

TEST(CommandArgumentsTest, SplitsAtRunsOfBlanksAndControlCharacters) {
  const std::pair<Args, Args> cases[] = {
      {{"tabimprt"}, {}},
      {{"tabimprt", "a-class"}, {"a-class"}},
      {{"tabimprt", "g.zip", "c-class", "i.zip"}, {"g.zip", "c-class", "i.zip"}},
      {{"tabimprt", "a\tb", "  c  "}, {"a", "b", "c"}},
      {{"tabimprt", "x\x01y\x1fz\r\n"}, {"x", "y", "z"}},
      {{"tabimprt", "", " "}, {}},
      // Bytes from 80h on are characters, not separators; so is DEL.
      {{"tabimprt", "\x81" "ber\x7f", "\xe1"}, {"\x81" "ber\x7f", "\xe1"}},
  };
  for (const auto& [argv, expected] : cases) EXPECT_EQ(Split(argv), expected) << ::testing::PrintToString(argv);
}

TEST(GetEnvTest, ReadsTheVariableOrGivesEmpty) {
  setenv("CHORIX_ENV_TEST", "C:\\DOS\\COMMAND.COM", 1);
  EXPECT_EQ(GetEnv("CHORIX_ENV_TEST"), "C:\\DOS\\COMMAND.COM");
  // Clearing the variable reaches the null branch of GetEnv and leaves nothing behind for later
  // tests in the process.
  unsetenv("CHORIX_ENV_TEST");
  EXPECT_EQ(GetEnv("CHORIX_ENV_TEST"), "");
}

}  // namespace
}  // namespace dos
