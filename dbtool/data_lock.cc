#include "dbtool/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "dbtool/db_files.h"

namespace chorixdb {

DataLock::DataLock(const std::string& data_dir) {
  // The directory itself is the lock: nothing is created for it, so a reader stays
  // read-only.
  fd_ = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw DbError(HostErrorText("cannot open " + data_dir, errno));
  while (flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw DbError(HostErrorText("cannot lock " + data_dir, errno));
    busy_ = true;
    break;
  }
}

DataLock::~DataLock() {
  if (fd_ >= 0) close(fd_);
}

DataLock::DataLock(DataLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), busy_(std::exchange(other.busy_, false)) {}

DataLock& DataLock::operator=(DataLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    busy_ = std::exchange(other.busy_, false);
  }
  return *this;
}

}  // namespace chorixdb
