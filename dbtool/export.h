// `export [--format F] OUTDIR`: every song as a UTF-8 file (text, ChordPro or
// OpenLyrics), one folder per partition; songs.jsonl with the sizes and the SHA-256 of
// every text and of every file written; SHA256SUMS of the files, for `sha256sum -c`.
#pragma once

#include <ostream>
#include <string>

#include "dbtool/db_files.h"
#include "dbtool/export_format.h"

namespace chorixdb {

struct ExportOptions {
  std::string outdir;     // made when missing; an existing one must be empty
  bool progress = false;  // a running count on err (when it is a terminal)
  ExportFormat format = ExportFormat::kText;
};

// The number of songs whose entries could not be read (each reported on err, listed in
// songs.jsonl without a file). A failure to write is a DbError.
int ExportDatabase(const Database& db, const ExportOptions& options, std::ostream& err);

}  // namespace chorixdb
