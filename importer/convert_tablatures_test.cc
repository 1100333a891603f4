#include "importer/convert_tablatures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

using common::ShortString;
using common::String255;

namespace importer {
namespace {

namespace fs = std::filesystem;

// The start directory with "$\b" and a tablature listing written by hand, so that the
// listing can hold lines the unpacker never writes.
class ConvertTablaturesTest : public testutil::InTempDir {
 protected:
  ConvertTablaturesTest() { fs::create_directories("$/b"); }

  void Convert(const std::string& listing_text) {
    testutil::WriteFile("LIST.t$$", "Searching ZIP: $\\GROUP.ZIP\r\n" + listing_text);
    ASSERT_EQ(listing_.OpenRead("LIST.t$$"), 0);
    String255 header;
    ASSERT_EQ(listing_.ReadLine(header), 0);
    std::uint8_t row = 12;
    ConvertTablatures({listing_, group_line_, row});
    EXPECT_EQ(fs::current_path(), dir_.path());
  }

  dos::TextFile listing_;
  ShortString<100> group_line_{"!GROUP"};
};

const char kEntryOfA[] = "!GROUP\r\n@tab: A\r\n\r\ntext of A\r\n";

TEST_F(ConvertTablaturesTest, ShortLineEndsTheGroupAndLeavesTheRestUnread) {
  testutil::WriteFile("$/b/A.CRD", "text of A\r\n");
  testutil::WriteFile("$/b/B.CRD", "text of B\r\n");
  Convert("  Inflating: $\\b\\A.CRD  \r\n  Inflating: $\\b\\\r\n  Inflating: $\\b\\B.CRD  \r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/A.CRD"), kEntryOfA);
  EXPECT_EQ(testutil::ReadFile("$/b/B.CRD"), "text of B\r\n");
  String255 next;
  ASSERT_EQ(listing_.ReadLine(next), 0);
  EXPECT_EQ(next.view(), "  Inflating: $\\b\\B.CRD  ");
}

TEST_F(ConvertTablaturesTest, ListingEndingAfterItsHeaderConvertsNothing) {
  testutil::WriteFile("$/b/A.CRD", "text of A\r\n");
  Convert("");
  EXPECT_EQ(testutil::ReadFile("$/b/A.CRD"), "text of A\r\n");
  EXPECT_FALSE(fs::exists("$/b/temp.$$$"));
}

// An existing temp.$$$ is emptied and reused; a file that cannot be opened is skipped.
TEST_F(ConvertTablaturesTest, ReusesTempFileAndSkipsMissingFiles) {
  testutil::WriteFile("$/b/temp.$$$", std::string(500, '#'));
  testutil::WriteFile("$/b/A.CRD", "text of A\r\n");
  Convert("  Inflating: $\\b\\MISSING.TAB  \r\n  Inflating: $\\b\\A.CRD  \r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/A.CRD"), kEntryOfA);
  EXPECT_FALSE(fs::exists("$/b/temp.$$$"));
  EXPECT_FALSE(fs::exists("$/b/MISSING.TAB"));
}

// Exactly six characters behind the last '.' (the extension and the unpacker's two
// blanks) mark a bass tablature; five or seven do not.
TEST_F(ConvertTablaturesTest, SixCharactersBehindTheDotMarkBass) {
  for (const char* name : {"FIVE.crd", "SIX.btab", "SEVEN.chord"}) testutil::WriteFile(fs::path("$/b") / name, "x\r\n");
  Convert("  Inflating: $\\b\\FIVE.crd  \r\n  Inflating: $\\b\\SIX.btab  \r\n  Inflating: $\\b\\SEVEN.chord  \r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/FIVE.crd"), "!GROUP\r\n@tab: FIVE\r\n\r\nx\r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/SIX.btab"), "!GROUP\r\n@tab: SIX (bass)\r\n\r\nx\r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/SEVEN.chord"), "!GROUP\r\n@tab: SEVEN\r\n\r\nx\r\n");
}

// A listing name that is a path is never opened, so the files it reaches outside "$\b"
// (here the start directory's and "$"'s own) stay as they are.
TEST_F(ConvertTablaturesTest, ListingNameThatIsAPathIsSkipped) {
  testutil::WriteFile("SONG.CRD", "outside\r\n");
  testutil::WriteFile("$/SONG.TAB", "outside too\r\n");
  testutil::WriteFile("$/b/A.CRD", "text of A\r\n");
  Convert("  Inflating: $\\b\\..\\..\\SONG.CRD  \r\n  Inflating: $\\b\\../SONG.TAB  \r\n"
          "  Inflating: $\\b\\A.CRD  \r\n");
  EXPECT_EQ(testutil::ReadFile("SONG.CRD"), "outside\r\n");
  EXPECT_EQ(testutil::ReadFile("$/SONG.TAB"), "outside too\r\n");
  EXPECT_EQ(testutil::ReadFile("$/b/A.CRD"), kEntryOfA);
}

TEST(StripEntryMarks, RemovesOnlyTheLeadingRunOfMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"!!%@abc", "abc"}, {"@", ""}, {" !abc", " !abc"}, {"", ""}, {"a!%@", "a!%@"}, {"%!x@y", "x@y"}};
  for (const auto& [in, out] : cases) {
    String255 line(in);
    StripEntryMarks(line);
    EXPECT_EQ(line.view(), out) << in;
  }
}

}  // namespace
}  // namespace importer
