// An advisory lock on a directory (flock on the directory itself, so nothing is created
// for it), held while the object lives, and so to the end of the process in any way:
// kill -9 included. The programs that change a directory's files take it exclusively,
// those that only read them shared, so that one never sees the other's work half done.
// The descriptor is close-on-exec unless ShareWithChildren says otherwise.
#pragma once

#include <string>
#include <string_view>

namespace dos {

class DirectoryLock {
 public:
  enum class Mode { kShared, kExclusive };
  // kBusy: another process holds a lock that excludes this one. kNoDirectory: no such
  // directory can be opened (errno says why). kFailed: the file system gives no lock.
  enum class Result { kTaken, kBusy, kNoDirectory, kFailed };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock without waiting, on the directory that dos_name names (looked up as
  // DOS names are) or that host_path is.
  Result Take(std::string_view dos_name, Mode mode);
  Result TakeHostPath(const std::string& host_path, Mode mode);
  // The programs started from now on hold the lock too, to their own end: what they do
  // in the directory is part of this program's work, and a program killed outright
  // (kill -9) may leave them running.
  void ShareWithChildren();

 private:
  void Release();
  int fd_ = -1;
};

}  // namespace dos
