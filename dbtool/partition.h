// One partition of the database: its four files, open for reading, and its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbtool/db_files.h"
#include "upgrader/database.h"

namespace chorixdb {

// The three record files, in the order the passes handle them.
enum class RecordKind { kGroup, kAlbum, kSong };

struct RecordLayout {
  std::string_view file_kind;  // "index", "album", "songs"
  std::string_view noun;       // "group", "album", "song"
  std::size_t size, name_max;
};
const RecordLayout& LayoutOf(RecordKind kind);

struct Partition {
  char letter = '@';
  InputFile index, album, songs, data;
  InputFile& file(RecordKind kind);
  // The passes of the upgrader take a partition only when its index holds a record; so do
  // these commands, since the other files of such a partition were never kept up.
  bool in_use() const;
};

// Opens what exists of the partition's files.
void OpenPartition(const Database& db, char letter, Partition& partition);

// The name field of a record: the length byte and the characters, cut to the field.
std::string_view RecordName(std::string_view record, std::size_t name_max);
// The length byte exceeds the field.
bool NameTooLong(std::string_view record, std::size_t name_max);
std::int64_t SongDataOffset(std::string_view record);

// A partition letter as typed: '@' or a letter of either case.
bool IsPartitionLetter(char c);

}  // namespace chorixdb
