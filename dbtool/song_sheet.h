// A song text read as a sheet of "chords over lyrics": lyric lines with the chords of the
// line above merged in at their columns, lines of chords alone, tablature blocks kept
// verbatim, and blocks of lines with the section label that heads them. What the
// ChordPro and OpenLyrics exports write out, each in its own way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dbtool/chord_line.h"

namespace chorixdb {

struct SheetLine {
  enum class Kind { kLyrics, kChords, kTab };
  Kind kind;
  std::string text;                // code page 437, tabs expanded: the lyrics, or the tab line
  std::vector<ChordToken> chords;  // by column, over text (kLyrics may have none)
};

// What a section label names; kNone for a block without a label.
enum class Section { kNone, kVerse, kChorus, kPreChorus, kBridge, kIntro, kEnding, kOther };

struct SheetBlock {
  Section section = Section::kNone;
  std::string label;  // code page 437, as written less blanks and enclosing brackets
  bool tab = false;   // a tablature block: kTab lines (blank ones between them included)
  int blank_lines_before = 0;
  std::vector<SheetLine> lines;
};

struct SongSheet {
  std::vector<SheetBlock> blocks;
  int blank_lines_after = 0;
};

// Reads a stored text (code page 437; CR LF, LF or a lone CR ending its lines). Tabs are
// expanded to 8 columns before any column is compared.
SongSheet ReadSongSheet(std::string_view cp437);

// A line of tablature: a string name, then '|' or '-' and frets, as "e|--3--0--|".
bool IsTabLine(std::string_view line);

// The section a label line names, and its text; Section::kNone when line is no label.
struct Label {
  Section section = Section::kNone;
  std::string_view text;
};
Label ReadLabel(std::string_view line);

// Walks a lyric or chord line in order: text(piece) for each run of lyrics between chord
// columns and chord(token) at each column, the lyrics padded with blanks for a chord
// past their end.
template <typename Text, typename Chord>
void WalkLine(const SheetLine& line, Text&& text, Chord&& chord) {
  std::string_view lyrics = line.text;
  std::size_t column = 0;
  for (const ChordToken& token : line.chords) {
    if (token.column > column) {
      std::size_t end = std::min(token.column, lyrics.size());
      if (end > column) text(lyrics.substr(column, end - column));
      if (token.column > std::max(column, lyrics.size()))
        text(std::string(token.column - std::max(column, lyrics.size()), ' '));
      column = token.column;
    }
    chord(token);
  }
  if (column < lyrics.size()) text(lyrics.substr(column));
}

}  // namespace chorixdb
