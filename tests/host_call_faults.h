// Host calls that fail on demand, for the paths that a failing disk takes only by
// chance. While a HostCallFaults lives, every call through the table of host calls
// (platform/host_calls.h) is logged, and the calls chosen fail with a chosen errno
// instead of being made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testutil {

enum class HostCall { kOpen, kWrite, kFsync, kLink, kUnlink, kRename, kFchdir };

std::string_view NameOf(HostCall kind);

struct HostCallMade {
  HostCall kind;
  std::string path;  // the host path it was made on; for a call on a file descriptor, the file's
  std::string to;    // the new name of a link or rename
  int err;           // 0 when it succeeded
};

class HostCallFaults {
 public:
  // One at a time.
  HostCallFaults();
  ~HostCallFaults();
  HostCallFaults(const HostCallFaults&) = delete;
  HostCallFaults& operator=(const HostCallFaults&) = delete;

  // The nth call of kind from now on (1: the next) fails with err.
  void FailNth(HostCall kind, int nth, int err);
  // Every call of kind on a path whose last component is name fails with err.
  void FailOn(HostCall kind, std::string name, int err);

  // Every call made so far, the failed ones included.
  const std::vector<HostCallMade>& Made() const;
};

}  // namespace testutil
