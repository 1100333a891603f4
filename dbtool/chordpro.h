// A song as ChordPro: {title: ...} first, then the lines with each chord in brackets
// at its place in the lyrics, section labels as {comment: ...}, choruses between
// {start_of_chorus} and {end_of_chorus}, tablature between {start_of_tab} and
// {end_of_tab}.
#pragma once

#include <string>
#include <string_view>

#include "dbtool/song_sheet.h"

namespace chorixdb {

// The UTF-8 text of a .cho file; title in UTF-8.
std::string ChordProText(std::string_view title, const SongSheet& sheet);

}  // namespace chorixdb
