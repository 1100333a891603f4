#include "importer/start_directory_lock.h"

#include "platform/directory_lock.h"

namespace importer {

bool LockStartDirectory() {
  // Held to the end of the program, so a run that ends in any way frees the directory.
  static dos::DirectoryLock lock;
  static const bool locked = lock.TakeHostPath(".", dos::DirectoryLock::Mode::kExclusive) !=
                             dos::DirectoryLock::Result::kBusy;
  return locked;
}

}  // namespace importer
