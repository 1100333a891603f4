#include "dbtool/data_lock.h"

#include <cerrno>

#include "dbtool/db_files.h"

namespace chorixdb {

// The directory itself is the lock: nothing is created for it, so a reader stays
// read-only.
DataLock::DataLock(const std::string& data_dir) {
  switch (lock_.TakeHostPath(data_dir, dos::DirectoryLock::Mode::kShared)) {
    case dos::DirectoryLock::Result::kTaken:
    case dos::DirectoryLock::Result::kFailed: break;  // a file system without locks: unguarded, as the upgrade is
    case dos::DirectoryLock::Result::kBusy: busy_ = true; break;
    case dos::DirectoryLock::Result::kNoDirectory: throw DbError(HostErrorText("cannot open " + data_dir, errno));
  }
}

}  // namespace chorixdb
