/*
 * Runs stored texts through ReadSongSheet and OpenLyricsDocument and checks the XML, either as a
 * whole document or by looking for verse names in it. The sheet does the parsing, so a change in
 * how blocks, labels or chord columns are read shows up here as well as a change in the writer.
 * The chord table is checked on its own through ChordStructure.
 */
#include "dbtool/openlyrics.h"

#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <string_view>

#include "dbtool/song_sheet.h"

namespace chorixdb {
namespace {

// The title element goes between kHead and kLyrics, the verses between kLyrics and kTail; the
// comparison is exact, down to indentation and line ends.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<song xmlns=\"http://openlyrics.info/namespace/2009/song\" version=\"0.9\" createdIn=\"chorixdb\">\n"
    "  <properties>\n"
    "    <titles>\n";
constexpr std::string_view kLyrics =
    "    </titles>\n"
    "  </properties>\n"
    "  <lyrics>\n";
constexpr std::string_view kTail = "  </lyrics>\n</song>\n";

TEST(OpenLyrics, WritesVersesChordsAndTabs) {
  // Chord columns count bytes of the code page 437 text: D/F# stands at column 7, right after the
  // seven bytes of "Straße ", though ß takes two bytes in UTF-8. The x2 at column 16 lies one past
  // the 15-byte lyric, hence the blank after "afé". The literal is split after \xE1 because the
  // hex escape would otherwise take in the e.
  const std::string text =
      "G      D/F# Em7 x2\n"
      "Stra\xE1" "e <&> caf\x82\n"
      "\n"
      "Chorus:\n"
      "Cmaj7     F#m7b5  Bbsus4  C7#9\n"
      "yeah yeah\n"
      "\n"
      "e|--3--0--|\n"
      "B|--0--1--|\n";
  // F#m7b5 at column 10 is one blank past the end of "yeah yeah", and the chords after it follow
  // eight columns apart, each with eight blanks before it. C7#9 is written as its root alone,
  // since the table has no structure for 7#9.
  EXPECT_EQ(OpenLyricsDocument("\"Rock\" & <Roll>", ReadSongSheet(text)),
            std::string(kHead) + "      <title>&quot;Rock&quot; &amp; &lt;Roll&gt;</title>\n" + std::string(kLyrics) +
                "    <verse name=\"v1\">\n"
                "      <lines><chord root=\"G\"/>Straße <chord root=\"D\" bass=\"F#\"/>&lt;&amp;&gt; c"
                "<chord root=\"E\" structure=\"min7\"/>afé <comment>x2</comment></lines>\n"
                "    </verse>\n"
                "    <verse name=\"c1\">\n"
                "      <lines><comment>Chorus:</comment><chord root=\"C\" structure=\"maj7\"/>yeah yeah "
                "<chord root=\"F#\" structure=\"halfdim7\"/>        <chord root=\"Bb\" structure=\"sus4\"/>        "
                "<chord root=\"C\"/></lines>\n"
                "    </verse>\n"
                "    <verse name=\"o1\">\n"
                "      <lines>e|--3--0--|<br/>B|--0--1--|</lines>\n"
                "    </verse>\n" +
                std::string(kTail));
}

TEST(OpenLyrics, AnEmptyTextIsOneEmptyVerse) {
  // An empty text reads as a sheet without blocks, so the one verse comes from the writer.
  EXPECT_EQ(OpenLyricsDocument("t", ReadSongSheet("")), std::string(kHead) + "      <title>t</title>\n" +
                                                             std::string(kLyrics) +
                                                             "    <verse name=\"v1\">\n      <lines/>\n    </verse>\n" +
                                                             std::string(kTail));
}

TEST(OpenLyrics, VerseNamesCountBySection) {
  std::string text;
  // Each label starts a new block without a blank line between, which gives 101 choruses: the
  // first 99 use up c1 to c99, and the last two go on as v1 and v2.
  for (int i = 0; i < 101; ++i) text += "Chorus\nla\n";
  std::string document = OpenLyricsDocument("t", ReadSongSheet(text));
  EXPECT_NE(document.find("<verse name=\"c99\">"), std::string::npos);
  EXPECT_EQ(document.find("<verse name=\"c100\">"), std::string::npos);  // the schema stops at c99
  EXPECT_NE(document.find("<verse name=\"v2\">"), std::string::npos);
}

TEST(OpenLyrics, StructuresComeFromTheChordTable) {
  struct Case {
    std::string_view quality;
    std::optional<std::string_view> structure;
  };
  // An empty structure and no structure are different answers, so "" must not compare equal to
  // std::nullopt.
  const Case cases[] = {{"", ""},         {"m", "min"},      {"7", "dom7"},       {"maj7", "maj7"},
                        {"m7b5", "halfdim7"}, {"sus", "sus4"}, {"7sus4", "4-5-m7"}, {"6/9", "3-5-6-9"},
                        {"7#9", std::nullopt}, {"m(add9)", "m3-5-9"}};
  for (const Case& c : cases) EXPECT_EQ(ChordStructure(c.quality), c.structure) << c.quality;
}

}  // namespace
}  // namespace chorixdb
