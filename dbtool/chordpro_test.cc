#include "dbtool/chordpro.h"

#include <gtest/gtest.h>

#include <string>

#include "dbtool/song_sheet.h"

namespace chorixdb {
namespace {

TEST(ChordPro, WritesTitleChordsSectionsAndTabs) {
  const std::string text =
      "Verse 1:\r\n"
      "G         C\r\n"
      "Stra\xE1" "e caf\x82\r\n"
      "\r\n"
      "[Chorus]\r\n"
      "Am    F\r\n"
      "yeah yeah\r\n"
      "\r\n"
      "Solo\r\n"
      "e|--3--0--|\r\n"
      "B|--0--1--|\r\n"
      "   D7\r\n";
  EXPECT_EQ(ChordProText("Caf\xC3\xA9 {live} [demo]", ReadSongSheet(text)),
            "{title: Café (live) (demo)}\n"
            "{comment: Verse 1:}\n"
            "[G]Straße caf[C]é\n"
            "\n"
            "{comment: Chorus}\n"
            "{start_of_chorus}\n"
            "[Am]yeah y[F]eah\n"
            "{end_of_chorus}\n"
            "\n"
            "{comment: Solo}\n"
            "{start_of_tab}\n"
            "e|--3--0--|\n"
            "B|--0--1--|\n"
            "{end_of_tab}\n"
            "   [D7]\n");
}

// Lyrics holding what a reader takes for a chord or a comment go out verbatim as
// tablature, their chords on a line above them; braces, which a reader takes for a
// directive anywhere, become parentheses.
TEST(ChordPro, LyricsThatLookLikeMarkupStayVerbatim) {
  EXPECT_EQ(ChordProText("t", ReadSongSheet("G     C\nWe're #1 [live]\nF\n{x} y}\n")),
            "{title: t}\n"
            "[G]      [C]\n"
            "{start_of_tab}\nWe're #1 [live]\n{end_of_tab}\n"
            "[F](x) y)\n");
}

TEST(ChordPro, ASongWithoutChordsIsLyricsOnly) {
  EXPECT_EQ(ChordProText("t", ReadSongSheet("one\ntwo\n\nthree")), "{title: t}\none\ntwo\n\nthree\n");
  EXPECT_EQ(ChordProText("", ReadSongSheet("")), "{title: }\n");
}

}  // namespace
}  // namespace chorixdb
