// Interrupts from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, kill, a closed
// terminal, Ctrl-\).
//
// Caught, such a signal ends the program at once by default: the restore action (the
// console gives the terminal back) runs inside the handler, then the signal takes its
// ordinary course, so the parent sees how the program ended. A program that must not
// stop part-way holds interrupts: a signal is then only remembered, blocking calls that
// it breaks return EINTR (the handlers do not restart them), and the program itself
// decides where to stop, with EndByInterrupt.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace dos::interrupts {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT, for a caller that blocks them for a moment.
sigset_t EndingSignals();

// Must be safe inside a signal handler.
using RestoreAction = void (*)();

// Installs the handlers once; a signal that was ignored when the program started (as
// SIGHUP under nohup) stays ignored. restore may be null.
void Catch(RestoreAction restore);

// From now on a caught signal is remembered instead of ending the program.
void Hold();

// The signal remembered while held, 0 when none.
int Pending();

// Waits until fd has input (or has reached its end). While held, a signal that arrives
// before or during the wait ends it: returns false once a signal is pending, without a
// window in which the signal could be missed. Not held, returns true at once and the
// caller's own read waits.
bool WaitForInput(int fd);

// While held, every caught signal is also sent on to target, as kill(2) names one: a
// process, or minus a process group (a program that waits for a child ends it so).
// 0 sends nothing on.
void PassOn(pid_t target);

// Runs the program's end handlers (dos::OnProgramEnd), then ends the process by the
// signal remembered, so the parent sees the conventional status (128 + the signal's
// number in a shell). Without a remembered signal it ends as by SIGINT.
[[noreturn]] void EndByInterrupt();

}  // namespace dos::interrupts
