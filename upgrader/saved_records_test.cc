#include "upgrader/saved_records.h"

#include <filesystem>
#include <string>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace upgrader {
namespace {

using SavedRecordsTest = testutil::InTempDir;

constexpr std::string_view kKinds[] = {"index", "album", "songs"};

// The copy puts back every file it holds, byte for byte, and belongs to one partition
// only.
TEST_F(SavedRecordsTest, PutsBackWhatItCopied) {
  MakeFile("DATA/index.Q", std::string(74, 'i'));
  MakeFile("DATA/ALBUM.q", std::string(79, 'a') + "tail");
  MakeFile("DATA/songs.Q", std::string(166, '\0'));
  ASSERT_EQ(SaveRecords('Q', kKinds).code, 0);
  EXPECT_EQ(SavedRecordsPartition(), 'Q');
  MakeFile("DATA/index.Q", std::string(74, 'I'));
  MakeFile("DATA/ALBUM.q", std::string(79, 'A') + "tail");
  MakeFile("DATA/songs.Q", std::string(166, 's'));
  RestoreSavedRecords("Test");
  EXPECT_EQ(testutil::ReadFile("DATA/index.Q"), std::string(74, 'i'));
  EXPECT_EQ(testutil::ReadFile("DATA/ALBUM.q"), std::string(79, 'a') + "tail");
  EXPECT_EQ(testutil::ReadFile("DATA/songs.Q"), std::string(166, '\0'));
  DropSavedRecords("Test");
  EXPECT_FALSE(std::filesystem::exists("DATA/records.$$$"));
  DropSavedRecords("Test");  // none left: nothing to do
}

// A copy that a crash cut short at any byte is no copy.
TEST_F(SavedRecordsTest, CopyCutShortIsNotTaken) {
  MakeFile("DATA/songs.B", std::string(83 * 3, 'b'));
  constexpr std::string_view kSongs[] = {"songs"};
  ASSERT_EQ(SaveRecords('B', kSongs).code, 0);
  const std::string whole = testutil::ReadFile("DATA/records.$$$");
  for (std::size_t size = 0; size < whole.size(); ++size) {
    testutil::WriteFile("DATA/records.$$$", whole.substr(0, size));
    ASSERT_EQ(SavedRecordsPartition(), 0) << size;
  }
  testutil::WriteFile("DATA/records.$$$", whole);
  EXPECT_EQ(SavedRecordsPartition(), 'B');
}

}  // namespace
}  // namespace upgrader
