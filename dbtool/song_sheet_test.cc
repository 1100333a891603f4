/*
 * Checks how the text of a song becomes a sheet of blocks, and which single lines count as tab
 * lines or section labels. Describe flattens a whole SongSheet into one string, so the tests of
 * ReadSongSheet compare blocks, labels, chord places and blank lines in one step. IsTabLine and
 * ReadLabel are also tried alone, on one line at a time. The tables keep each input beside its
 * expected result, and a failing case prints its name or its line.
 */
#include "dbtool/song_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace chorixdb {
namespace {

// A sheet in one string: each block as "{section label|}" or "{tab}", its lines one
// per "\n" with each chord as [X] at its place, a chord line alone marked "chords: ",
// and a number for the blank lines before a block and after the last.
std::string Describe(const SongSheet& sheet) {
  std::string out;
  for (const SheetBlock& block : sheet.blocks) {
    // A count of zero prints nothing, so blocks that touch show no number between them.
    if (block.blank_lines_before) out += std::to_string(block.blank_lines_before) + "\n";
    out += block.tab ? "{tab" : "{";
    // The section goes out as its enumerator's number, so the expected strings depend on the order
    // of Section: 1 for a verse, 2 for a chorus, 5 for an intro.
    if (block.section != Section::kNone) out += " " + std::to_string(static_cast<int>(block.section)) + " " + block.label;
    out += "}\n";
    for (const SheetLine& line : block.lines) {
      if (line.kind == SheetLine::Kind::kChords) out += "chords: ";
      // Both callbacks append to the same string, so out shows text and chords in the order in
      // which WalkLine hands them over.
      WalkLine(
          line, [&](std::string_view piece) { out += piece; },
          [&](const ChordToken& token) { out += "[" + token.text + "]"; });
      out += "\n";
    }
  }
  if (sheet.blank_lines_after) out += std::to_string(sheet.blank_lines_after) + "\n";
  return out;
}

TEST(SongSheet, MergesChordLinesIntoTheLyricsBelowAtTheirColumns) {
  struct Case {
    std::string_view name, text, sheet;
  };
  // Columns count from 0. In the first case C stands at column 8 and "Hello my" is 8 characters
  // long, so [C] comes right behind it. In the second D7 stands at column 10, so the 5 letters of
  // Hello get 5 blanks.
  const Case cases[] = {
      {"chords over lyrics", "G       C\r\nHello my world\r\n", "{}\n[G]Hello my[C] world\n"},
      {"a chord past the end pads the lyrics", "G         D7\nHello\n", "{}\n[G]Hello     [D7]\n"},
      {"two chords in one word", "C  F\nworld\n", "{}\n[C]wor[F]ld\n"},
      {"chords then a blank line stay a line", "G   C\n\nla la\n", "{}\nchords: [G]    [C]\n1\n{}\nla la\n"},
      {"a chord line under a chord line", "Am\nG  C\nla la\n", "{}\nchords: [Am]\n[G]la [C]la\n"},
      {"a chord line at the end", "la\n   Em", "{}\nla\nchords:    [Em]\n"},
      {"tabs expand to 8 columns first", "\tG\nab\tcd\n", "{}\nab      [G]cd\n"},
      {"lyrics that begin with a chord letter", "A man walked in\nAm I wrong\n", "{}\nA man walked in\nAm I wrong\n"},
      {"bars and repeats go in at their columns", "| G  C | x2\nla la la la\n", "{}\n[|]la[G] la[C] l[|]a [x2]la\n"},
      {"a lone CR ends a line too", "G\rla\r\n", "{}\n[G]la\n"},
      {"blank lines around blocks", "\n\na\n\n\nb\n\n", "2\n{}\na\n2\n{}\nb\n1\n"},
      {"no text", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(ReadSongSheet(c.text)), c.sheet) << c.name;
}

TEST(SongSheet, TabBlocksAreKeptVerbatimInABlockOfTheirOwn) {
  const std::string_view text =
      "G        C\n"                  // chords over a tab block stay a line of chords
      "e|--3-----0--|\n"
      "B|--0--h--1--|\n"
      "\n"                            // a blank line between two tab lines is the block's
      "G-----0---------\n"
      "  D|-----2---|  \n"
      "\n"
      "la la\n";
  // The blank line inside the tab is one of its block's lines, while the one after it counts as a
  // blank line before the next block. The blanks around the D line stay too.
  EXPECT_EQ(Describe(ReadSongSheet(text)),
            "{}\nchords: [G]         [C]\n"
            "{tab}\ne|--3-----0--|\nB|--0--h--1--|\n\nG-----0---------\n  D|-----2---|  \n"
            "1\n{}\nla la\n");
}

TEST(SongSheet, TellsTabLines) {
  struct Case {
    std::string_view line;
    bool tab;
  };
  // The refused lines come close to a tab line: words that start with a string letter and a
  // hyphen, a word between the dashes, or a staff with no string letter in front.
  const Case cases[] = {
      {"e|--3--0--|", true},     {"B-----1---", true},        {"  G|-------|", true},   {"D:--2h4--|--", true},
      {"F#|--4--", true},        {"A-ha, take on me", false}, {"E---", false},          {"Em   G", false},
      {"e|-- hello --|", false}, {"Be-bop-a-lula", false},    {"|---3---|", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTabLine(c.line), c.tab) << c.line;
}

TEST(SongSheet, SectionLabelsHeadTheirBlocks) {
  struct Case {
    std::string_view line;
    Section section;
    std::string_view text;
  };
  // Square brackets go, with a colon behind them, but round brackets and the colon of a bare label
  // stay. A label word in front is not enough: "Chorus girls sing" is a lyric.
  const Case cases[] = {
      {"Chorus:", Section::kChorus, "Chorus:"},
      {"  [Verse 2]  ", Section::kVerse, "Verse 2"},
      {"Intro", Section::kIntro, "Intro"},
      {"(Bridge)", Section::kBridge, "(Bridge)"},
      {"REFRAIN x2", Section::kChorus, "REFRAIN x2"},
      {"Pre-Chorus:", Section::kPreChorus, "Pre-Chorus:"},
      {"[Guitar solo]:", Section::kOther, "Guitar solo"},
      {"Outro: (x3)", Section::kEnding, "Outro: (x3)"},
      {"Bridge over troubled water", Section::kNone, ""},
      {"Chorus girls sing", Section::kNone, ""},
      {"[]", Section::kNone, ""},
      {"see [G] here", Section::kNone, ""},
  };
  for (const Case& c : cases) {
    Label label = ReadLabel(c.line);
    EXPECT_EQ(label.section, c.section) << c.line;
    EXPECT_EQ(label.text, c.text) << c.line;
  }
  // A label heads the next lines, past blank lines; a chorus label makes a chorus.
  EXPECT_EQ(Describe(ReadSongSheet("Verse 1:\nla\nChorus:\n\nG\nyeah\n\n[Intro]\ne|--0--3--|\n")),
            "{ 1 Verse 1:}\nla\n{ 2 Chorus:}\n[G]yeah\n1\n{tab 5 Intro}\ne|--0--3--|\n");
}

TEST(SongSheet, KeepsCodePage437Bytes) {
  // The literal is split behind \xE1 because a hex escape takes in every hex digit that follows,
  // and the letter e is one.
  SongSheet sheet = ReadSongSheet("Am\nStra\xE1" "e caf\x82\n");
  // ASSERT leaves the test when the count is wrong, before the lines below index blocks[0].
  ASSERT_EQ(sheet.blocks.size(), 1u);
  EXPECT_EQ(sheet.blocks[0].lines[0].text, "Stra\xE1" "e caf\x82");
  EXPECT_EQ(sheet.blocks[0].lines[0].chords[0].text, "Am");
}

}  // namespace
}  // namespace chorixdb
