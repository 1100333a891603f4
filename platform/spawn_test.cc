#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/dos_error.h"
#include "platform/test_cwd.h"
#include "tests/test_util.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class SpawnTest : public dos_test::InTempDir {
 protected:
  SpawnTest() {
    // Writes the number of its arguments, then each on a line of its own, into args.out
    // of the current directory.
    MakeFile("bin/args", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > args.out\n", 0755);
    MakeFile("bin/status", "#!/bin/sh\nexit 7\n", 0755);
    MakeFile("bin/killed", "#!/bin/sh\nkill -TERM $$\n", 0755);
    MakeFile("bin/env", "#!/bin/sh\nprintf '%s' \"$CHORIX_SPAWN_TEST\" > env.out\n", 0755);
    MakeFile("bin/noshell", "echo ran > ran.out\n", 0755);  // no interpreter line
    MakeFile("bin/plain", "#!/bin/sh\n", 0644);
  }
};

TEST_F(SpawnTest, PassesTheTailAsOneLiteralArgument) {
  const std::string tail = R"( /C pkunzip -o "$\a b" & $HOME 'x' `id` ; (y) *.ZIP > a.tx$)";
  int exit_code = -1;
  ASSERT_EQ(Exec("BIN\\ARGS.EXE", tail, exit_code), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(testutil::ReadFile("args.out"), "1\n" + tail + "\n");

  ASSERT_EQ(Exec("bin\\args", "", exit_code), 0);
  EXPECT_EQ(testutil::ReadFile("args.out"), "0\n");
}

TEST_F(SpawnTest, ReturnsTheExitStatus) {
  int exit_code = -1;
  ASSERT_EQ(Exec("bin\\status.com", "x", exit_code), 0);
  EXPECT_EQ(exit_code, 7);
  ASSERT_EQ(Exec(dir_.path().string() + "/bin/killed", "", exit_code), 0);
  EXPECT_EQ(exit_code, 128 + 15);
}

TEST_F(SpawnTest, InheritsTheEnvironment) {
  setenv("CHORIX_SPAWN_TEST", "inherited", 1);
  int exit_code = -1;
  ASSERT_EQ(Exec("bin\\env", "", exit_code), 0);
  unsetenv("CHORIX_SPAWN_TEST");
  EXPECT_EQ(testutil::ReadFile("env.out"), "inherited");
}

TEST_F(SpawnTest, ProgramsThatCannotRunGiveDosErrors) {
  const std::pair<const char*, int> cases[] = {
      {"bin\\missing.exe", kFileNotFound},
      {"nodir\\args.exe", kPathNotFound},
      {"bin", kAccessDenied},
      {"bin\\plain", kAccessDenied},
      {"bin\\noshell", kAccessDenied},
  };
  for (const auto& [program, error] : cases) {
    int exit_code = -1;
    EXPECT_EQ(Exec(program, "x", exit_code), error) << program;
  }
  EXPECT_FALSE(fs::exists("ran.out"));  // never handed to a shell
}

}  // namespace
}  // namespace dos
