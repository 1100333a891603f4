// A song as an OpenLyrics 0.9 document: its title, one <verse> per block of lines
// (v1, v2, ... and c1, ... for choruses, by what a block's label names), lines separated
// by <br/>, each chord as <chord root=".." structure=".." bass=".."/> at its place in
// the line, and each tablature block verbatim in a verse of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbtool/chord_line.h"
#include "dbtool/song_sheet.h"

namespace chorixdb {

// The XML document of a .xml file; title in UTF-8, not empty.
std::string OpenLyricsDocument(std::string_view title, const SongSheet& sheet);

// The structure attribute for a chord's quality, from the chord table that the schema
// takes ("min7", "sus4", "4-5-m7"); empty for a major triad, which is the root alone,
// and nothing for a quality the table lacks.
std::optional<std::string_view> ChordStructure(std::string_view quality);

}  // namespace chorixdb
