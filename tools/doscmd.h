// doscmd: the command interpreter that COMSPEC names. It runs the one program of a /C
// command tail (see command_tail.h), found in the current directory and along PATH
// under the DOS program name rules, directly (never through a shell), with standard
// output sent to the FILE of "> FILE" (NUL is the null device), waits for it and
// passes its exit code on. A refused tail, a program that is not found or cannot be
// started, or an output file that cannot be created gives a message on standard error
// and kDoscmdFailed. SIGINT, SIGTERM, SIGHUP and SIGQUIT are passed on to the program,
// and once it has ended, doscmd ends by the same signal: no program is left running
// without it.
#pragma once

#include <string_view>

namespace tools {

constexpr int kDoscmdFailed = 1;

int RunCommandTail(std::string_view tail);

}  // namespace tools
