// The shared lock that a reader holds on DATA\ for its whole run. An upgrade holds the
// exclusive lock on the same directory while it changes the database, so that a reader
// never takes a half-written file for a fault of the database, or for a text.
#pragma once

#include <string>

#include "platform/directory_lock.h"

namespace chorixdb {

class DataLock {
 public:
  DataLock() = default;
  // Takes the shared lock on the directory data_dir without waiting. A failure to open
  // the directory is a DbError; an upgrade that holds it is busy(). On a file system
  // without locks the reader goes on unguarded, as an upgrade does there.
  explicit DataLock(const std::string& data_dir);

  // An upgrade holds the directory: what is read now may change under the reader.
  bool busy() const { return busy_; }

 private:
  dos::DirectoryLock lock_;
  bool busy_ = false;
};

}  // namespace chorixdb
