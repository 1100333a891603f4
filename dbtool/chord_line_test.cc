#include "dbtool/chord_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace chorixdb {
namespace {

// Every rule of the chord line in one table: chords, near-chords, lyric lines that begin
// with a chord letter, bar and repeat marks.
TEST(ChordLine, TellsChordLinesFromLyrics) {
  struct Case {
    std::string_view line;
    bool chords;
  };
  const Case cases[] = {
      {"G", true},
      {"Am       F     C      G", true},
      {"  C#m7   Bbmaj7  F#7sus4   Ebm7b5", true},
      {"D/F#   G/B   C6/9   Am(add9)", true},
      {"Cmaj7 Dm7 Em7 Fsus2 Gsus Asus4 Badd9 C5 Dmin Eaug F+ Gdim AM7 B13 C11", true},
      {"| G   C   | D   G   | x2", true},
      {"|: Am  G :|  (x2)", true},
      {"N.C.   G   2x", true},
      {"A man walked in", false},       // one ordinary word makes a lyric line
      {"Am I wrong", false},
      {"Bad day", false},
      {"Add some salt", false},
      {"E", true},
      {"G H", false},                   // H is no root here
      {"Cadd", false},                  // "add" needs its note
      {"C/", false},
      {"C/X", false},
      {"Am7)", false},
      {"Gmaj7x", false},
      {"| | x2", false},                // marks without a chord
      {"", false},
      {"     ", false},
      {"e|--3--0--|", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChordLineTokens(c.line).has_value(), c.chords) << "'" << c.line << "'";
}

TEST(ChordLine, TokensKeepTheirColumnsAndKinds) {
  auto tokens = ChordLineTokens("  G   |  Em7/B  x2");
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 4u);
  EXPECT_EQ((*tokens)[0].column, 2u);
  EXPECT_EQ((*tokens)[0].text, "G");
  EXPECT_TRUE((*tokens)[0].chord);
  EXPECT_EQ((*tokens)[1].column, 6u);
  EXPECT_FALSE((*tokens)[1].chord);
  EXPECT_EQ((*tokens)[2].column, 9u);
  EXPECT_EQ((*tokens)[2].text, "Em7/B");
  EXPECT_EQ((*tokens)[3].column, 16u);
  EXPECT_FALSE((*tokens)[3].chord);
}

TEST(ChordLine, ChordsSplitIntoRootQualityAndBass) {
  struct Case {
    std::string_view token, root, quality, bass;
  };
  const Case cases[] = {
      {"G", "G", "", ""},         {"F#m7/C#", "F#", "m7", "C#"}, {"Bb", "Bb", "", ""},
      {"C6/9", "C", "6/9", ""},   {"C6/9/E", "C", "6/9", "E"},   {"Ebm7b5", "Eb", "m7b5", ""},
      {"Am(add9)", "A", "m(add9)", ""},
  };
  for (const Case& c : cases) {
    auto chord = ParseChord(c.token);
    ASSERT_TRUE(chord.has_value()) << c.token;
    EXPECT_EQ(chord->root, c.root) << c.token;
    EXPECT_EQ(chord->quality, c.quality) << c.token;
    EXPECT_EQ(chord->bass, c.bass) << c.token;
  }
}

}  // namespace
}  // namespace chorixdb
