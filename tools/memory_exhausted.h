// How an archiver ends when its memory runs out: with its error line and error status
// rather than with an exception, since near the limit the exception itself cannot be
// allocated and that aborts. (libzip's own allocations fail as errors that the
// archivers report.) A member being written under its temporary name is removed first.
#pragma once

#include <string_view>

namespace tools {

// Installs that as the new handler: line (with its CR LF) goes to standard output, after
// what is waiting there, and the program ends with status.
void EndOnMemoryExhausted(std::string_view line, int status);

}  // namespace tools
