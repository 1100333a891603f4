/*
 * Ties each kind of record to its file and field sizes, opens a partition's four files by letter,
 * and reads single fields out of raw record bytes. The record functions keep nothing: a caller
 * takes the layout for a kind and passes its name_max along with the bytes.
 */
#include "dbtool/partition.h"

#include "common/letter_case.h"

using common::UpCase;
using upgrader::AlbumRecord;
using upgrader::DataOffset;
using upgrader::IndexRecord;
using upgrader::PartitionFileName;
using upgrader::SongRecord;

namespace chorixdb {

const RecordLayout& LayoutOf(RecordKind kind) {
  // Indexed by the value of RecordKind, so the rows must stay in the order of its enumerators.
  static const RecordLayout kLayouts[] = {
      {"index", "group", IndexRecord::kSize, IndexRecord::kNameMax},
      {"album", "album", AlbumRecord::kSize, AlbumRecord::kNameMax},
      {"songs", "song", SongRecord::kSize, SongRecord::kNameMax},
  };
  return kLayouts[static_cast<int>(kind)];
}

InputFile& Partition::file(RecordKind kind) {
  switch (kind) {
    case RecordKind::kGroup:
      return index;
    case RecordKind::kAlbum:
      return album;
    case RecordKind::kSong:
      break;
  }
  return songs;
}

bool Partition::in_use() const { return index.IsOpen() && index.size() >= static_cast<std::int64_t>(IndexRecord::kSize); }

void OpenPartition(const Database& db, char letter, Partition& partition) {
  partition.letter = letter;
  db.Open(partition.index, PartitionFileName("index", letter));
  db.Open(partition.album, PartitionFileName("album", letter));
  db.Open(partition.songs, PartitionFileName("songs", letter));
  db.Open(partition.data, PartitionFileName("data", letter));
}

std::string_view RecordName(std::string_view record, std::size_t name_max) {
  std::size_t length = static_cast<unsigned char>(record[0]);
  // With name_max 30, a length byte of 200 gives at most 30 characters. The result points into
  // record and is valid only as long as its bytes; record must not be empty.
  return record.substr(1, length < name_max ? length : name_max);
}

bool NameTooLong(std::string_view record, std::size_t name_max) {
  return static_cast<unsigned char>(record[0]) > name_max;
}

std::int64_t SongDataOffset(std::string_view record) {
  // DataOffset takes a SongRecord, so the bytes are copied into one first.
  SongRecord song;
  record.copy(song.bytes.data(), song.bytes.size());
  return DataOffset(song);
}

bool IsPartitionLetter(char c) { return c == '@' || (UpCase(c) >= 'A' && UpCase(c) <= 'Z'); }

}  // namespace chorixdb
