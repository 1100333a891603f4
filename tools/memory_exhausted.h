// How the tools end when their memory runs out: with their error line and error status
// rather than with an exception, since near the limit the exception itself cannot be
// allocated and that aborts. (libzip's own allocations fail as errors that the
// archivers report.) A member being written under its temporary name is removed first.
#pragma once

#include <string_view>

namespace tools {

// Installs that as the new handler: line goes to file descriptor fd as it is (standard
// output after what is waiting there), and the program ends with status.
void EndOnMemoryExhausted(int fd, std::string_view line, int status);

}  // namespace tools
