/*
 * Guards a directory with a non-blocking flock on its open descriptor. Take only resolves the DOS
 * name and hands over to TakeHostPath, which first drops what is held, so a failed attempt leaves
 * the object holding nothing.
 */
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/dos_name.h"

namespace dos {

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void DirectoryLock::Release() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void DirectoryLock::ShareWithChildren() {
  // A child inherits a copy of the same open file, so the lock lasts until the last copy is
  // closed.
  if (fd_ >= 0) fcntl(fd_, F_SETFD, fcntl(fd_, F_GETFD) & ~FD_CLOEXEC);
}

DirectoryLock::Result DirectoryLock::Take(std::string_view dos_name, Mode mode) {
  return TakeHostPath(ResolveName(dos_name).path, mode);
}

DirectoryLock::Result DirectoryLock::TakeHostPath(const std::string& host_path, Mode mode) {
  Release();
  fd_ = open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Result::kNoDirectory;
  int rc;
  do {
    rc = flock(fd_, (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Result::kTaken;
  // Release closes the descriptor, which may set errno, so the flock error is kept for the caller.
  const int err = errno;
  Release();
  errno = err;
  return err == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
}

}  // namespace dos
