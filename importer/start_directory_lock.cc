#include "importer/start_directory_lock.h"

#include "platform/directory_lock.h"

namespace importer {

bool LockStartDirectory() {
  // Held to the end of the program and of every archiver command it started: one that
  // outlives a killed run still writes into the work directories, which the next run
  // would empty under it.
  static dos::DirectoryLock lock;
  static const bool locked = [] {
    if (lock.TakeHostPath(".", dos::DirectoryLock::Mode::kExclusive) == dos::DirectoryLock::Result::kBusy) return false;
    lock.ShareWithChildren();
    return true;
  }();
  return locked;
}

}  // namespace importer
