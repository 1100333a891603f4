#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/program_end.h"

namespace dos {
namespace {

// Each case runs in a child, since the handlers are installed once per process.
int RunChild(void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(InterruptsTest, CaughtSignalRestoresThenEndsTheProcessBySignal) {
  int status = RunChild([] {
    static int pipe_fds[2];
    if (pipe(pipe_fds) != 0) _exit(3);
    interrupts::Catch([] { (void)!write(pipe_fds[1], "r", 1); });
    raise(SIGTERM);
    _exit(4);  // not reached when the signal ends the process
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(InterruptsTest, HeldSignalIsRememberedAndEndsTheProgramWhenAsked) {
  int status = RunChild([] {
    interrupts::Catch(nullptr);
    interrupts::Hold();
    raise(SIGHUP);
    raise(SIGINT);  // the first one is what counts
    if (interrupts::Pending() != SIGHUP) _exit(5);
    static bool later_ran = false;
    dos::OnProgramEnd([] {
      if (!later_ran) _exit(6);  // last registered runs first
    });
    dos::OnProgramEnd([] { later_ran = true; });
    interrupts::EndByInterrupt();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(InterruptsTest, HeldSignalBreaksABlockingRead) {
  int status = RunChild([] {
    interrupts::Catch(nullptr);
    interrupts::Hold();
    int fds[2];
    if (pipe(fds) != 0) _exit(3);
    if (fork() == 0) {
      usleep(100000);
      kill(getppid(), SIGINT);
      _exit(0);
    }
    char byte;
    ssize_t n = read(fds[0], &byte, 1);  // nothing ever comes: only the signal ends it
    _exit(n < 0 && errno == EINTR && interrupts::Pending() == SIGINT ? 0 : 7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The wait for input returns at once for input that is there, and once a held signal
// is pending, also one that came before the wait began (the case a plain read misses).
TEST(InterruptsTest, WaitForInputEndsOnAHeldSignal) {
  int status = RunChild([] {
    int fds[2];
    if (pipe(fds) != 0) _exit(3);
    if (!interrupts::WaitForInput(fds[0])) _exit(4);  // not held: the caller's read waits
    interrupts::Catch(nullptr);
    interrupts::Hold();
    if (write(fds[1], "k", 1) != 1 || !interrupts::WaitForInput(fds[0])) _exit(5);
    char byte;
    if (read(fds[0], &byte, 1) != 1) _exit(6);
    if (fork() == 0) {
      usleep(100000);
      kill(getppid(), SIGTERM);
      _exit(0);
    }
    if (interrupts::WaitForInput(fds[0]) || interrupts::Pending() != SIGTERM) _exit(7);
    if (interrupts::WaitForInput(fds[0])) _exit(8);  // pending already: no wait at all
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InterruptsTest, HeldSignalIsPassedOnToTheTarget) {
  int status = RunChild([] {
    interrupts::Catch(nullptr);
    interrupts::Hold();
    int ready[2];
    if (pipe(ready) != 0) _exit(3);
    const pid_t target = fork();
    if (target == 0) {
      signal(SIGHUP, SIG_DFL);  // the handler came with the fork
      (void)!write(ready[1], "r", 1);
      pause();  // only a signal ends it
      _exit(0);
    }
    char byte;
    if (read(ready[0], &byte, 1) != 1) _exit(4);
    interrupts::PassOn(target);
    raise(SIGHUP);
    interrupts::PassOn(0);
    int target_status = 0;
    waitpid(target, &target_status, 0);
    _exit(WIFSIGNALED(target_status) && WTERMSIG(target_status) == SIGHUP && interrupts::Pending() == SIGHUP ? 0 : 8);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos
