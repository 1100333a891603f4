// Starting a program with a DOS command tail and waiting for it.
#pragma once

#include <string_view>

namespace dos {

// Starts the program named by dos_program (a DOS path, found with the program name
// rules) with the whole tail as its one argument, as DOS hands a command tail over,
// and waits for it. Returns a DOS error number when it cannot be started; exit_code
// receives its exit status (128 + signal when a signal ended it).
int Exec(std::string_view dos_program, std::string_view tail, int& exit_code);

}  // namespace dos
