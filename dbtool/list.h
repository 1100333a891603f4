// `list`: one line per song (or group, or album record), as text or as JSON lines.
#pragma once

#include <ostream>

#include "dbtool/db_files.h"
#include "dbtool/partition.h"

namespace chorixdb {

struct ListOptions {
  RecordKind kind = RecordKind::kSong;
  bool json = false;
  bool sizes = false;  // decode every text for its size
};

// The number of songs whose entries could not be read (each reported on err).
int ListDatabase(const Database& db, const ListOptions& options, std::ostream& out, std::ostream& err);

}  // namespace chorixdb
