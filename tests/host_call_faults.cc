/*
 * Puts a table of wrappers in place of host::calls for as long as a HostCallFaults lives. Each
 * wrapper first asks Fails, which counts and logs the call and looks for a matching fault; on a
 * match the wrapper returns -1 with errno set, otherwise it makes the real call through
 * host::kSystemCalls and Logged records a failure of its own. The counts, faults and log are one
 * shared state, cleared when a HostCallFaults starts and when it ends.
 */
#include "tests/host_call_faults.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/host_calls.h"

namespace testutil {
namespace {

struct Fault {
  HostCall kind;
  int nth;           // 0: by name
  std::string name;  // the last component of the path
  int err;
};

struct State {
  bool active = false;
  std::array<int, 7> counts{};
  std::vector<Fault> faults;
  std::vector<HostCallMade> made;
};
// The wrappers in kFaulty capture nothing, so what they share with HostCallFaults has to live at
// namespace scope.
State state;

// The link in /proc names the open file. If it cannot be read, the error is swallowed and the call
// is logged with an empty path.
std::string PathOf(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// For a link or rename, path is the existing name, so a fault by name does not match on the new
// one.
bool Chosen(const Fault& fault, HostCall kind, int count, const std::string& path) {
  if (fault.kind != kind) return false;
  if (fault.nth != 0) return fault.nth == count;
  return std::filesystem::path(path).filename() == fault.name;
}

// Logs the call; true (with errno set) when it is to fail instead of being made.
bool Fails(HostCall kind, std::string path, std::string to = {}) {
  // Failed calls count too. The count only grows, so a fault by number fires once, while one by
  // name stays in force.
  const int count = ++state.counts[static_cast<std::size_t>(kind)];
  for (const Fault& fault : state.faults) {
    if (!Chosen(fault, kind, count, path)) continue;
    state.made.push_back({kind, std::move(path), std::move(to), fault.err});
    // Set after push_back, whose allocation might change errno.
    errno = fault.err;
    return true;
  }
  state.made.push_back({kind, std::move(path), std::move(to), 0});
  return false;
}

// The outcome of a call that was made, for its entry in the log.
template <class Result>
Result Logged(Result result) {
  // Fails has just added this call's entry with err 0, so back() is the entry to correct.
  if (result < 0) state.made.back().err = errno;
  return result;
}

// The entries stand in the order of the fields of host::Calls. write and pwrite share the kWrite
// count, and rename and renameat2 the kRename count.
const host::Calls kFaulty = {
    [](const char* path, int flags, mode_t mode) {
      return Fails(HostCall::kOpen, path) ? -1 : Logged(host::kSystemCalls.open(path, flags, mode));
    },
    [](int fd, const void* bytes, std::size_t count) -> ssize_t {
      return Fails(HostCall::kWrite, PathOf(fd)) ? -1 : Logged(host::kSystemCalls.write(fd, bytes, count));
    },
    [](int fd, const void* bytes, std::size_t count, off_t offset) -> ssize_t {
      return Fails(HostCall::kWrite, PathOf(fd)) ? -1 : Logged(host::kSystemCalls.pwrite(fd, bytes, count, offset));
    },
    [](int fd) { return Fails(HostCall::kFsync, PathOf(fd)) ? -1 : Logged(host::kSystemCalls.fsync(fd)); },
    [](const char* existing, const char* new_path) {
      return Fails(HostCall::kLink, existing, new_path) ? -1 : Logged(host::kSystemCalls.link(existing, new_path));
    },
    [](const char* path) { return Fails(HostCall::kUnlink, path) ? -1 : Logged(host::kSystemCalls.unlink(path)); },
    [](const char* old_path, const char* new_path) {
      return Fails(HostCall::kRename, old_path, new_path) ? -1
                                                          : Logged(host::kSystemCalls.rename(old_path, new_path));
    },
    [](int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
      return Fails(HostCall::kRename, old_path, new_path)
                 ? -1
                 : Logged(host::kSystemCalls.renameat2(old_dir, old_path, new_dir, new_path, flags));
    },
    [](int fd) { return Fails(HostCall::kFchdir, PathOf(fd)) ? -1 : Logged(host::kSystemCalls.fchdir(fd)); },
};

}  // namespace

std::string_view NameOf(HostCall kind) {
  // In the order of HostCall, whose value is the index.
  constexpr std::array<std::string_view, 7> kNames = {"open", "write", "fsync", "link", "unlink", "rename", "fchdir"};
  return kNames[static_cast<std::size_t>(kind)];
}

HostCallFaults::HostCallFaults() {
  // Thrown before anything is changed, so the object already alive keeps its faults and log.
  if (state.active) throw std::logic_error("one HostCallFaults at a time");
  state = {};
  state.active = true;
  host::calls = kFaulty;
}

HostCallFaults::~HostCallFaults() {
  host::calls = host::kSystemCalls;
  state = {};
}

void HostCallFaults::FailNth(HostCall kind, int nth, int err) {
  // Stored as an absolute count: after 3 opens, nth 1 is stored as 4, which the next open reaches.
  state.faults.push_back({kind, state.counts[static_cast<std::size_t>(kind)] + nth, {}, err});
}

void HostCallFaults::FailOn(HostCall kind, std::string name, int err) {
  state.faults.push_back({kind, 0, std::move(name), err});
}

const std::vector<HostCallMade>& HostCallFaults::Made() const { return state.made; }

}  // namespace testutil
