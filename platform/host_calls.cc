#include "platform/host_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace host {
namespace {

// open(2) takes its mode as a variadic argument: a fixed signature for the table.
int OpenPath(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr Calls kSystem = {OpenPath, ::write, ::pwrite, ::fsync, ::link, ::unlink, ::rename, ::renameat2, ::fchdir};

}  // namespace

// Set before any code runs, the constructors of static objects included.
constinit const Calls kSystemCalls = kSystem;
constinit Calls calls = kSystem;

}  // namespace host
