// `check`: reads every file of a database and reports each fault on a line of its own,
// then a summary. Changes nothing.
#pragma once

#include <ostream>
#include <string>

#include "dbtool/db_files.h"

namespace chorixdb {

struct CheckOptions {
  bool json = false;   // one JSON object per fault, then the summary as one
  bool quiet = false;  // the faults alone: no version, partition, note or summary lines
};

// The number of faults found; 0 when the database is sound. A host failure (a file
// that cannot be read) is a DbError.
int CheckDatabase(const Database& db, const CheckOptions& options, std::ostream& out);

// The same for the Chorix directory dir; a directory that holds neither the version
// file nor DATA\ is a DbError.
int CheckDirectory(const std::string& dir, const CheckOptions& options, std::ostream& out);

}  // namespace chorixdb
