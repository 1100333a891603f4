// The songs of a database in order, partition by partition, each with its entry read:
// what list, export and compare walk. Partitions whose index holds no group are passed
// over, as the upgrader passes them over.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "dbtool/db_files.h"
#include "dbtool/partition.h"
#include "dbtool/song_entry.h"
#include "dbtool/version_file.h"

namespace chorixdb {

struct Song {
  char partition;
  std::int64_t record;
  std::string_view name;  // CP437
  const SongEntry& entry;
  const InputFile* data;  // for describing a fault
};

// The form of the texts; a version file that tells none is a DbError, since a text can
// then be read neither way.
TextForm TextFormOf(const Database& db);

// Calls visit for every song; with decode false compressed payloads are not decoded. A
// raw text that is coder output comes as a fault (RejectCoderOutput), never as a text.
void ForEachSong(const Database& db, TextForm form, bool decode, const std::function<void(const Song&)>& visit);

// Calls visit for every group or album record of the partitions in use.
void ForEachRecord(const Database& db, RecordKind kind,
                   const std::function<void(char partition, std::int64_t record, std::string_view name)>& visit);

// Counts the faults that the reading commands meet and reports each on standard error.
class FaultCounter {
 public:
  explicit FaultCounter(std::ostream& err) : err_(err) {}
  void Report(const Song& song);
  int count() const { return count_; }

 private:
  std::ostream& err_;
  int count_ = 0;
};

// "A:12"
std::string SongId(char partition, std::int64_t record);

}  // namespace chorixdb
