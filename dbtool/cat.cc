/*
 * Finds one song by partition letter and record number and writes its stored payload or its
 * decoded text. ParseSongAddress judges only the form of the address; CatSong then checks that the
 * partition is in use and the record exists, and takes from the song record the offset at which
 * the entry is read.
 */
#include "dbtool/cat.h"

#include <charconv>
#include <string>

#include "common/letter_case.h"
#include "dbtool/counted.h"
#include "dbtool/partition.h"
#include "dbtool/song_entry.h"
#include "dbtool/songs.h"
#include "dbtool/utf8_text.h"

using common::UpCase;
using upgrader::PartitionFileName;
using upgrader::SongRecord;

namespace chorixdb {

std::optional<SongAddress> ParseSongAddress(std::string_view text) {
  if (text.size() < 3 || text[1] != ':' || !IsPartitionLetter(text[0])) return std::nullopt;
  std::string_view number = text.substr(2);
  std::int64_t record = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), record);
  // Parsing stops at the first character that is no digit, so the end check turns down "A:12x"; a
  // number too large for 64 bits sets ec, and "A:-1" parses but fails the sign check.
  if (ec != std::errc() || end != number.data() + number.size() || record < 0) return std::nullopt;
  return SongAddress{UpCase(text[0]), record};
}

int CatSong(const Database& db, SongAddress address, bool raw, std::ostream& out, std::ostream& err) {
  db.RefuseDuringUpgrade(true);
  TextForm form = TextFormOf(db);
  Partition p;
  OpenPartition(db, address.partition, p);
  std::string id = SongId(address.partition, address.record);
  if (!p.in_use()) throw DbError("no song " + id + ": partition " + address.partition + " holds no group");
  RecordReader songs(p.songs, SongRecord::kSize);
  if (address.record >= songs.count())
    throw DbError("no song " + id + ": " + PartitionFileName("songs", address.partition) + " holds " +
                  Counted(songs.count(), "song", "songs"));
  std::string record(SongRecord::kSize, '\0');
  // The record number is below the count here, so a whole record can be read at this offset.
  p.songs.ReadAt(address.record * static_cast<std::int64_t>(SongRecord::kSize), record);
  const InputFile* data = p.data.IsOpen() ? &p.data : nullptr;
  WindowReader window(p.data);
  SongEntry entry = ReadSongEntry(data, &window, SongDataOffset(record), form, !raw);
  if (!raw) RejectCoderOutput(entry);
  if (entry.fault != EntryFault::kNone) {
    FaultCounter faults(err);
    faults.Report(Song{address.partition, address.record, RecordName(record, SongRecord::kNameMax), entry, data});
    return faults.count();
  }
  out << (raw ? entry.payload : TextUtf8(entry.text));
  return 0;
}

}  // namespace chorixdb
