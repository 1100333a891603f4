#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_name.h"

namespace dos {

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);
}

DirectoryLock::Result DirectoryLock::Take(std::string_view dos_name, Mode mode) {
  if (fd_ >= 0) close(fd_);
  fd_ = open(ResolveName(dos_name).path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Result::kNoDirectory;
  int rc;
  do {
    rc = flock(fd_, (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Result::kTaken;
  close(fd_);
  fd_ = -1;
  return Result::kBusy;
}

}  // namespace dos
