#include "importer/start_directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace importer {

bool LockStartDirectory() {
  // The descriptor stays open to the end: the lock goes with it, so a run that ends in
  // any way, kill -9 included, frees the directory. Close-on-exec keeps it from the
  // archivers, which must not hold it on after the program.
  static const bool locked = [] {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    int result;
    do result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno != EWOULDBLOCK;
  }();
  return locked;
}

}  // namespace importer
