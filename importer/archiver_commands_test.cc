/*
 * Checks how listing lines become names and where reading starts behind a listing's header.
 * StripExtension and GroupNameOf are tried on plain strings, while SkipListingHeader reads small
 * listing files that each test writes first. The expected counts matter as well as the names,
 * because the conversion recognises bass tablatures by the number of characters removed.
 */
#include "importer/archiver_commands.h"

#include <gtest/gtest.h>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

using common::String255;

namespace importer {
namespace {

// One row: the text handed in, what must be left of it, and the count answered, which leaves out
// the '.' itself.
struct ExtensionCase {
  const char* text;
  const char* base;
  std::uint16_t removed;
};

// Listing names carry the unpacker's two trailing blanks, so ".btab" counts 6.
TEST(StripExtension, CutsBeforeTheLastDotWithSomethingBehindIt) {
  const ExtensionCase cases[] = {
      {"SONG.CRD  ", "SONG", 5},
      {"BASS.btab  ", "BASS", 6},
      {"A.B.tab  ", "A.B", 5},
      {"A.B.", "A", 2},        // a '.' in the last place is never the one
      {".CRD  ", "", 5},       // empty base name
      {"NODOT", "", 5},        // no '.' at all: everything goes
      {"X", "", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    String255 text(c.text);
    // StripExtension changes text in place, so the count is checked first and the remainder after
    // it. Printing c.text tells which row failed.
    EXPECT_EQ(StripExtension(text), c.removed) << c.text;
    EXPECT_EQ(text.view(), c.base) << c.text;
  }
}

TEST(GroupNameOf, DropsTheLeadInAndTheExtension) {
  // Both lead-ins, "  Inflating: $\" and " Extracting: $\", are 15 characters wide, so one fixed
  // width serves for either verb.
  EXPECT_EQ(GroupNameOf(String255("  Inflating: $\\AC_DC.ZIP  ")).view(), "AC_DC");
  EXPECT_EQ(GroupNameOf(String255(" Extracting: $\\THE.BAND.ZIP  ")).view(), "THE.BAND");
  // A warning line passes through the same cuts: 15 characters go in front, then everything from
  // the last '.'. ConvertTablatures knows a failed unpacking by this remainder, so its wording has
  // to stay as it is.
  EXPECT_EQ(GroupNameOf(String255("PKUNZIP: (W18) Warning! can't find *.zip!")).view(), "Warning! can't find *");
  // A group name is kept to 100 characters.
  const std::string long_name(150, 'g');
  // The extension has to go before the cut to 100, or the name would lose its '.' and come out
  // empty.
  EXPECT_EQ(GroupNameOf(String255("  Inflating: $\\" + long_name + ".ZIP  ")).view(), long_name.substr(0, 100));
}

using SkipListingHeaderTest = testutil::InTempDir;

TEST_F(SkipListingHeaderTest, StopsJustBehindTheFirstLineBeginningWithSe) {
  // "Sorry" shares only the first letter and has "Se" further in, so neither may count as the
  // header's end. The second line beginning with "Se" must be left unread.
  testutil::WriteFile("LIST.tx$", "PKUNZIP header\r\nSorry, no Se here\r\nSearching ZIP: A.ZIP\r\nSe again\r\n");
  dos::TextFile listing;
  ASSERT_EQ(listing.OpenRead("LIST.tx$"), 0);
  SkipListingHeader(listing, "test");
  String255 next;
  ASSERT_EQ(listing.ReadLine(next), 0);
  EXPECT_EQ(next.view(), "Se again");
}

TEST_F(SkipListingHeaderTest, StopsAtTheEndOfAListingWithoutSuchLine) {
  // An unpacker that fails early may write no header end at all; the loop must still finish.
  testutil::WriteFile("LIST.tx$", "PKUNZIP: cannot open A.ZIP\r\n");
  dos::TextFile listing;
  ASSERT_EQ(listing.OpenRead("LIST.tx$"), 0);
  SkipListingHeader(listing, "test");
  EXPECT_TRUE(listing.AtEnd());
}

}  // namespace
}  // namespace importer
