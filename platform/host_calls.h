// The host calls that the programs' crash safety rests on, reached through one table of
// function pointers rather than by name: creating and writing files, syncing them and
// their directories, links, deletes, renames, and the return to a directory held open.
//
// The table holds the system's own functions, and nothing in the programs changes it;
// no option or variable reaches it. A test fills entries with failing ones
// (tests/host_call_faults.h) to reach every path where such a call fails, which a real
// disk shows only by chance. It costs one indirect call per system call.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace host {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
  int (*fsync)(int fd);
  int (*link)(const char* existing, const char* new_path);
  int (*unlink)(const char* path);
  int (*rename)(const char* old_path, const char* new_path);
  int (*renameat2)(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags);
  int (*fchdir)(int fd);
};

// The system's own calls.
extern const Calls kSystemCalls;

// The calls in use: the system's, unless a test has put others in.
extern Calls calls;

}  // namespace host
