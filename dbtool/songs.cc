/*
 * Walks the partitions of a database in the order of kPartitions and hands their records to a
 * callback one by one. A caller gets the text form from TextFormOf first and passes it to
 * ForEachSong, which reads each song's entry with it; walking groups or albums needs no form. A
 * visited song can then go to FaultCounter, which names it by its SongId.
 */
#include "dbtool/songs.h"

using upgrader::kPartitions;
using upgrader::SongRecord;

namespace chorixdb {

TextForm TextFormOf(const Database& db) {
  VersionInfo version = ReadVersion(db);
  if (!version.present) throw DbError("the file version is missing: the texts can be read neither as raw nor as compressed");
  if (version.form == TextForm::kUnknown)
    throw DbError("the file version holds no known version text: the texts can be read neither as raw nor as compressed");
  return version.form;
}

void ForEachSong(const Database& db, TextForm form, bool decode, const std::function<void(const Song&)>& visit) {
  for (char letter : kPartitions) {
    Partition p;
    OpenPartition(db, letter, p);
    if (!p.in_use()) continue;
    // Null when the data file is not open; the entry reader and the visitor both get this pointer.
    const InputFile* data = p.data.IsOpen() ? &p.data : nullptr;
    WindowReader window(p.data);
    RecordReader songs(p.songs, SongRecord::kSize);
    for (std::string_view record = songs.Next(); !record.empty(); record = songs.Next()) {
      SongEntry entry = ReadSongEntry(data, &window, SongDataOffset(record), form, decode);
      RejectCoderOutput(entry);
      // next() is already past this record, hence the - 1. Song refers to the local entry, so a
      // visitor must copy what it keeps beyond the call.
      visit(Song{letter, songs.next() - 1, RecordName(record, SongRecord::kNameMax), entry, data});
    }
  }
}

void ForEachRecord(const Database& db, RecordKind kind,
                   const std::function<void(char partition, std::int64_t record, std::string_view name)>& visit) {
  const RecordLayout& layout = LayoutOf(kind);
  for (char letter : kPartitions) {
    Partition p;
    OpenPartition(db, letter, p);
    if (!p.in_use()) continue;
    RecordReader records(p.file(kind), layout.size);
    for (std::string_view record = records.Next(); !record.empty(); record = records.Next())
      visit(letter, records.next() - 1, RecordName(record, layout.name_max));
  }
}

void FaultCounter::Report(const Song& song) {
  ++count_;
  err_ << "chorixdb: " << SongId(song.partition, song.record) << ": " << DescribeEntryFault(song.entry, song.data)
       << "\n";
}

// The letter becomes a string first, since a bare char plus ":" would be pointer arithmetic.
std::string SongId(char partition, std::int64_t record) { return std::string(1, partition) + ":" + std::to_string(record); }

}  // namespace chorixdb
