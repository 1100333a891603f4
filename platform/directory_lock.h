// An advisory lock on a directory (flock on the directory itself, so nothing is created
// for it), held while the object lives. The programs that change a directory's files take
// it exclusively, those that only read them shared, so that one never sees the other's
// work half done.
#pragma once

#include <string_view>

namespace dos {

class DirectoryLock {
 public:
  enum class Mode { kShared, kExclusive };
  enum class Result { kTaken, kBusy, kNoDirectory };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock on the directory that dos_name names, without waiting: kBusy when
  // another process holds a lock that excludes this one, kNoDirectory when there is no
  // such directory (then there is nothing to hold).
  Result Take(std::string_view dos_name, Mode mode);

 private:
  int fd_ = -1;
};

}  // namespace dos
