// Starting a program with a DOS command tail and waiting for it.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace dos {

// Starts the program named by dos_program (a DOS path, found with the program name
// rules) with the whole tail as its one argument, as DOS hands a command tail over,
// and waits for it. Returns a DOS error number when it cannot be started; exit_code
// receives its exit status (128 + signal when a signal ended it). The program runs in
// a process group of its own, so that an interrupt held meanwhile ends it and
// everything it started (WaitForChild).
int Exec(std::string_view dos_program, std::string_view tail, int& exit_code);

// Waits for the child pid and answers its wait status, or -1 with errno set. While
// interrupts are held, a caught signal is sent on to target (the child, or minus its
// process group); once one has come, the child gets a few seconds to end by it before
// target is killed outright, so that an interrupted program never waits forever.
int WaitForChild(pid_t pid, pid_t target);

}  // namespace dos
