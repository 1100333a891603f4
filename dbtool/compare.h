// `compare OLD NEW`: two copies of a database (a backup from before an upgrade and the
// upgraded one), song by song and record by record.
#pragma once

#include <ostream>

#include "dbtool/db_files.h"

namespace chorixdb {

struct CompareOptions {
  bool texts_only = false;  // names left out
  bool quiet = false;       // the differences alone: no name changes, no summary
};

struct CompareResult {
  int differences = 0;  // texts that differ, records in one copy only, unreadable texts
  int renamed = 0;      // names that differ (an upgrade re-capitalises them)
};

CompareResult CompareDatabases(const Database& old_db, const Database& new_db, const CompareOptions& options,
                               std::ostream& out, std::ostream& err);

}  // namespace chorixdb
