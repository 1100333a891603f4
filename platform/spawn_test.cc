#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/dos_error.h"
#include "platform/interrupts.h"
#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class SpawnTest : public testutil::InTempDir {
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

// Whether a process still runs (a zombie no longer does).
bool Running(pid_t pid) {
  const std::string text = testutil::ProcessStat(pid);
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether it has ended within a few seconds: a signal, SIGKILL too, is acted on only
// once the process runs again, which on a loaded machine may take a while.
bool EndsSoon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// In a child of the test (interrupts are caught once per process): Exec of a program
// that started a program of its own, interrupted by signal from outside while it runs.
// The child's exit code tells what went wrong: 0 when Exec came back with the program
// ended by signal, the signal remembered and the program's own child ended as well.
int InterruptedExec(const char* program, int signal) {
  const pid_t tester = fork();
  if (tester == 0) {
    interrupts::Catch(nullptr);
    interrupts::Hold();
    const pid_t exec_caller = getpid();
    if (fork() == 0) {  // sends the signal once the grandchild is there
      std::error_code ec;
      while (fs::file_size("grandchild.pid", ec) == 0 || ec) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      kill(exec_caller, signal);
      _exit(0);
    }
    int exit_code = -1;
    if (Exec(program, "", exit_code) != 0) _exit(10);
    if (exit_code != 128 + signal && exit_code != 128 + SIGKILL) _exit(11);
    if (interrupts::Pending() != signal) _exit(12);
    std::ifstream pid_file("grandchild.pid");
    pid_t grandchild = 0;
    if (!(pid_file >> grandchild) || !EndsSoon(grandchild)) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(tester, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The program runs in a process group of its own, which an interrupt ends whole.
TEST_F(SpawnTest, AHeldInterruptEndsTheProgramAndWhatItStarted) {
  MakeFile("bin/tree", "#!/bin/sh\nsleep 30 &\necho $! > grandchild.pid\nwait\n", 0755);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InterruptedExec("bin\\tree", SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "waited for the sleep";
}

// One that does not end by the signal is killed after a grace time.
TEST_F(SpawnTest, AProgramThatIgnoresTheInterruptIsKilled) {
  MakeFile("bin/deaf", "#!/bin/sh\ntrap '' INT\nsleep 30 &\necho $! > grandchild.pid\nwait\n", 0755);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InterruptedExec("bin\\deaf", SIGINT), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "waited for the sleep";
}

}  // namespace
}  // namespace dos
