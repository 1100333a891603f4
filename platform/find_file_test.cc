/*
 * Checks directory searches on real files of several kinds: which entries a mask lets through,
 * what is reported for them, and how a search ends. FindFirst collects and sorts all matches into
 * the SearchRec, and FindNext only steps through that list. The last test relies on this when it
 * creates and erases files in mid-search.
 */
#include "platform/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "tests/in_temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class FindFileTest : public testutil::InTempDir {
 protected:
  FindFileTest() {
    MakeFile("b.zip", "12345");
    MakeFile("A-CLASS.ZIP");
    MakeFile("c_a-clas.zip");
    MakeFile("Zed.zip");
    MakeFile("ro.zip", "r", 0444);
    MakeFile(".hidden.zip");
    MakeFile("notes.txt");
    MakeFile("Sub/x.T");
    fs::create_directories("dir.zip");
    fs::create_directories(".cache.zip");
    // A pipe is neither a regular file nor a directory, so it is reported with the system
    // attribute.
    mkfifo("pipe.zip", 0644);
  }

  // Every name a search reports, in order.
  static std::vector<std::string> Found(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    SearchRec rec;
    // FindFirst already delivers the first match, so the name is taken before FindNext runs. Any
    // nonzero code ends the loop, which makes an error look like an empty result here.
    for (int rc = FindFirst(pattern, mask, rec); rc == 0; rc = FindNext(rec)) names.push_back(rec.found.name);
    return names;
  }
};

using Names = std::vector<std::string>;

struct SearchCase {
  const char* pattern;
  std::uint8_t mask;
  Names found;
};

TEST_F(FindFileTest, TheMaskDecidesWhichEntriesAreFound) {
  const Names files = {"A-CLASS.ZIP", "B.ZIP", "C_A-CLAS.ZIP", "RO.ZIP", "ZED.ZIP"};
  // Adds the extra names to the ordinary files and sorts them, since a search reports upper-case
  // names in byte order; "." sorts before the letters.
  auto with = [&files](Names more) {
    more.insert(more.end(), files.begin(), files.end());
    std::sort(more.begin(), more.end());
    return more;
  };
  // An entry needs every one of its hidden, system and directory bits in the mask: .cache.zip has
  // two, so kAttrHidden alone leaves it out. Read-only is not such a bit, so RO.ZIP appears under
  // any mask.
  const SearchCase cases[] = {
      {"*.ZIP", kAttrArchive, files},
      {"*.zip", 0, files},
      {"*.zip", kAttrReadOnly, files},
      {"*.ZIP", kAttrDirectory, with({"DIR.ZIP"})},
      {"*.ZIP", kAttrHidden, with({".HIDDEN.ZIP"})},
      {"*.ZIP", kAttrSystem, with({"PIPE.ZIP"})},
      {"*.ZIP", kAttrDirectory | kAttrHidden, with({".CACHE.ZIP", ".HIDDEN.ZIP", "DIR.ZIP"})},
      {"*.*", kAttrArchive, with({"NOTES.TXT"})},
      {"?.ZIP", kAttrArchive, {"B.ZIP"}},
      {"sub\\*.t  ", kAttrArchive, {"X.T"}},
      {"SUB/X.T", kAttrArchive, {"X.T"}},
  };
  for (const SearchCase& c : cases) EXPECT_EQ(Found(c.pattern, c.mask), c.found) << c.pattern << " mask " << int(c.mask);
}

TEST_F(FindFileTest, ReportsAttributesAndSize) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("b.ZIP", kAttrArchive, rec), 0);
  EXPECT_EQ(rec.found.attr, kAttrArchive);
  EXPECT_EQ(rec.found.size, 5);
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);

  EXPECT_EQ(AttributesOf("ro.zip"), kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(AttributesOf(".hidden.zip"), kAttrArchive | kAttrHidden);
  EXPECT_EQ(AttributesOf("dir.zip"), kAttrDirectory);
  EXPECT_EQ(AttributesOf(".cache.zip"), kAttrDirectory | kAttrHidden);
  EXPECT_EQ(AttributesOf("pipe.zip"), kAttrSystem);
}

TEST_F(FindFileTest, NoMatchAndNoDirectory) {
  SearchRec rec;
  EXPECT_EQ(FindFirst("*.arj", kAttrArchive, rec), kNoMoreFiles);
  // The position stays at the end of the list, so asking again gives the same answer.
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
  EXPECT_EQ(FindFirst("nodir\\*.*", kAttrArchive, rec), kPathNotFound);
}

TEST_F(FindFileTest, ChangesDuringASearchDoNotDisturbIt) {
  Names seen;
  SearchRec rec;
  for (int rc = FindFirst("*.zip", kAttrArchive, rec); rc == 0; rc = FindNext(rec)) {
    seen.push_back(rec.found.name);
    if (seen.size() == 1) {
      // Both new names match the pattern, and this one would sort right after C_A-CLAS.ZIP, still
      // ahead of the search, yet neither may appear.
      MakeFile("C_A-CLASS.ZIP");  // as a conversion run makes its output
      MakeFile("0.zip");
      ASSERT_EQ(Erase("zed.zip"), 0);  // not yet reported, but reported all the same
    }
    // Zed.zip is already gone when its turn comes, and ro.zip, which is read-only, is left alone.
    if (rec.found.name != "ZED.ZIP" && rec.found.name != "RO.ZIP") {
      ASSERT_EQ(Erase(rec.found.name), 0);
    }
  }
  EXPECT_EQ(seen, (Names{"A-CLASS.ZIP", "B.ZIP", "C_A-CLAS.ZIP", "RO.ZIP", "ZED.ZIP"}));
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
}

}  // namespace
}  // namespace dos
