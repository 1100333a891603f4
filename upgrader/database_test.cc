#include "upgrader/database.h"

#include <cstddef>
#include <string>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

using common::String255;

namespace upgrader {
namespace {

TEST(DatabaseTest, PartitionFileNames) {
  EXPECT_EQ(PartitionFileName("songs", 'Q'), "DATA\\songs.Q");
  EXPECT_EQ(PartitionFileName("index", '@'), "DATA\\index.@");
}

// Only the length byte and the characters of a stored name change; a length byte
// beyond the field reads as the whole field, never as the bytes behind it.
TEST(DatabaseTest, NameField) {
  IndexRecord record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<char>('a' + i % 26);
  record.bytes[0] = 5;
  EXPECT_EQ(NameOf(record), std::string_view("bcdef"));
  StoreName(record, "XY");
  EXPECT_EQ(record.bytes[0], 2);
  EXPECT_EQ(std::string(record.bytes.data() + 1, 5), "XYdef");
  StoreName(record, std::string(40, 'n'));
  EXPECT_EQ(record.bytes[0], 32);
  // Byte 33 lies just behind the 32-character field, so it keeps its fill value 'h' (33 % 26 = 7).
  EXPECT_EQ(record.bytes[33], static_cast<char>('a' + 33 % 26));
  // Where char is signed this byte is -56, so NameOf must widen it as unsigned to see 200.
  record.bytes[0] = static_cast<char>(200);
  EXPECT_EQ(NameOf(record).size(), 32u);
}

TEST(DatabaseTest, DataOffsetIsLittleEndian) {
  SongRecord song;
  SetDataOffset(song, 0x12345678);
  EXPECT_EQ(std::string(song.bytes.data() + 71, 4), "\x78\x56\x34\x12");
  EXPECT_EQ(song.bytes[70], 0);
  EXPECT_EQ(song.bytes[75], 0);
  EXPECT_EQ(DataOffset(song), 0x12345678);
}

// The marker's name field is the marker alone; every byte after it is the last album's.
TEST(DatabaseTest, MarkerRecordKeepsTheLastAlbumBehindItsName) {
  AlbumRecord last_album;
  for (std::size_t i = 0; i < last_album.bytes.size(); ++i) last_album.bytes[i] = static_cast<char>(0x30 + i);
  AlbumRecord marker = BuildMarkerRecord(last_album);
  EXPECT_EQ(std::string(marker.bytes.data(), 12), "\x0B" + std::string(kDeletedMarker));
  EXPECT_EQ(std::string(marker.bytes.data() + 12, 67), std::string(last_album.bytes.data() + 12, 67));
  EXPECT_EQ(std::string(BuildMarkerRecord(AlbumRecord{}).bytes.data() + 12, 67), std::string(67, '\0'));
}

using VersionFileTest = testutil::InTempDir;

TEST_F(VersionFileTest, RewrittenAsOneLine) {
  // Upper case on disk against "version" in the code: the lookup must ignore case.
  MakeFile("VERSION", "Chorix v1.2 and a much longer first line\r\nsecond\r\n");
  String255 line;
  ASSERT_TRUE(ReadVersionFile(line));
  EXPECT_EQ(line, std::string_view("Chorix v1.2 and a much longer first line"));
  WriteVersionFile();
  EXPECT_EQ(testutil::ReadFile("VERSION"), "Chorix v1.3\r\n");
}

TEST_F(VersionFileTest, MissingFileIsReported) {
  String255 line;
  EXPECT_FALSE(ReadVersionFile(line));
}

}  // namespace
}  // namespace upgrader
