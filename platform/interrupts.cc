#include "platform/interrupts.h"

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/program_end.h"

namespace dos::interrupts {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

RestoreAction restore_action = nullptr;
volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t pass_on = 0;  // a pid_t
static_assert(sizeof(pid_t) <= sizeof(std::sig_atomic_t));

// The signal's default action back: raised now, it ends the process.
void TakeOrdinaryCourse(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

void OnSignal(int signal) {
  if (held) {
    if (pending == 0) pending = signal;
    const int saved_errno = errno;  // the interrupted code may be about to read it
    if (pass_on != 0) kill(static_cast<pid_t>(pass_on), signal);
    errno = saved_errno;
    return;
  }
  if (restore_action) restore_action();
  TakeOrdinaryCourse(signal);
  raise(signal);  // blocked until this handler returns; then it ends the process
}

}  // namespace

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

void Catch(RestoreAction restore) {
  static bool done = false;
  if (done) return;
  done = true;
  restore_action = restore;
  for (int signal : kSignals) {
    struct sigaction old_action {};
    sigaction(signal, nullptr, &old_action);
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = 0;  // no SA_RESTART: a held signal breaks a blocking call
    action.sa_mask = EndingSignals();
    sigaction(signal, &action, nullptr);
  }
}

void Hold() { held = 1; }
int Pending() { return pending; }
void PassOn(pid_t target) { pass_on = target; }

bool WaitForInput(int fd) {
  if (!held) return true;
  // The signals are blocked from the test of pending until ppoll, which unblocks them
  // atomically, so one that comes in between breaks the wait instead of being missed.
  const sigset_t block = EndingSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &block, &old);
  pollfd ready{fd, POLLIN, 0};
  while (pending == 0 && ppoll(&ready, 1, nullptr, &old) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pending == 0;
}

void EndByInterrupt() {
  const int signal = pending != 0 ? static_cast<int>(pending) : SIGINT;
  dos::RunEndHandlers();
  TakeOrdinaryCourse(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal could not end the process
}

}  // namespace dos::interrupts
