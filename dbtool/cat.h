// `cat L:N`: one song's text, decoded and in UTF-8, or its stored bytes as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include "dbtool/db_files.h"

namespace chorixdb {

struct SongAddress {
  char partition;  // '@' or 'A' to 'Z'
  std::int64_t record;
};

// "A:12", "a:12", "@:0"; none when the text is no such address.
std::optional<SongAddress> ParseSongAddress(std::string_view text);

// Writes the text; a song that does not exist is a DbError, an entry that cannot be read
// is reported on err and gives 1 (0 when the text was written).
int CatSong(const Database& db, SongAddress address, bool raw, std::ostream& out, std::ostream& err);

}  // namespace chorixdb
