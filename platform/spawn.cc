#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/interrupts.h"

extern char** environ;

namespace dos {
namespace {

// How long an interrupted child may take to clean up before it is killed.
constexpr std::chrono::seconds kGrace{3};

void Pause() {
  const timespec pause{0, 2'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int WaitForChild(pid_t pid, pid_t target) {
  interrupts::PassOn(target);
  // A signal that came before the child was known was not sent on by the handler.
  bool passed = interrupts::Pending() != 0;
  if (passed) kill(target, interrupts::Pending());
  auto deadline = std::chrono::steady_clock::now() + kGrace;
  // The child's end is awaited as input on its pidfd, so that a signal that comes just
  // before the wait breaks it too, instead of leaving a blocking waitpid without a grace
  // time. Without a pidfd (or not held) waitpid blocks, as it always did. (The system
  // call itself: glibc 2.36 declares pidfd_open without C linkage.)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  int result = -1;
  for (;;) {
    if (!passed && interrupts::Pending() != 0) {
      passed = true;
      deadline = std::chrono::steady_clock::now() + kGrace;
    }
    if (!passed && pidfd >= 0 && !interrupts::WaitForInput(pidfd)) continue;  // a signal came first
    const pid_t got = waitpid(pid, &status, passed ? WNOHANG : 0);
    if (got == pid) {
      result = status;
      break;
    }
    if (got < 0 && errno != EINTR) break;
    if (got == 0) {  // interrupted: the child is still cleaning up
      if (std::chrono::steady_clock::now() >= deadline) kill(target, SIGKILL);
      Pause();
    }
  }
  const int wait_errno = errno;
  if (pidfd >= 0) close(pidfd);
  interrupts::PassOn(0);
  // Whatever of the group outlived its leader goes with it.
  if (passed && target < 0) kill(target, SIGKILL);
  errno = wait_errno;
  return result;
}

int Exec(std::string_view dos_program, std::string_view tail, int& exit_code) {
  HostName host = ResolveProgram(dos_program);
  struct stat st;
  if (stat(host.path.c_str(), &st) != 0) return ErrorFromErrno(errno, host.parent_missing);
  if (!S_ISREG(st.st_mode) || access(host.path.c_str(), X_OK) != 0) return kAccessDenied;

  // The program itself, never a shell: the tail reaches it untouched, as one argument;
  // an empty tail is no argument at all.
  std::string program = host.path;
  std::string argument(tail);
  std::vector<char*> argv{program.data()};
  if (!argument.empty()) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, led by the child

  std::fflush(nullptr);  // what this program has written comes before the child's output
  pid_t pid = 0;
  const int err = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) return ErrorFromErrno(err, host.parent_missing);
  const int status = WaitForChild(pid, -pid);
  if (status < 0) return ErrorFromErrno(errno);
  exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return 0;
}

}  // namespace dos
