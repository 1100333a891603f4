// chorixdb as a function of its arguments and its two output streams, so that tests
// and the thin main call the same thing.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace chorixdb {

// The exit statuses, decided in one place (RunChorixdb).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFaults = 1;  // check found faults, compare found differences
inline constexpr int kExitError = 2;   // a wrong command line, or a failure to read or write

// args: the arguments after the program name. progress: a running count may be shown
// on err (it is a terminal).
int RunChorixdb(std::span<const std::string_view> args, std::ostream& out, std::ostream& err, bool progress);

}  // namespace chorixdb
