#include "upgrader/record_file.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/test_cwd.h"
#include "tests/test_util.h"

namespace {

using RecordFileTest = dos_test::InTempDir;

std::string Records(std::size_t count, std::size_t size, char first) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += std::string(size, static_cast<char>(first + i));
  return bytes;
}

// The file is found under its DOS name whatever the case on disk; an incomplete record
// at the end is no record and stays as it is.
TEST_F(RecordFileTest, UpdatesWholeRecordsInPlace) {
  MakeFile("DATA/SONGS.q", Records(2, 83, 'a') + "tail");
  RecordFile file;
  file.Open("Test", "DATA\\songs.Q", 83);
  EXPECT_EQ(file.Count(), 2);
  std::array<char, 83> record{};
  file.Read(record);
  EXPECT_EQ(record[82], 'a');
  file.Read(record);
  EXPECT_EQ(record[0], 'b');
  EXPECT_TRUE(file.Eof());
  record.fill('X');
  file.Seek(file.Current() - 1);
  file.Write(record);
  EXPECT_EQ(file.Current(), 2);
  file.Close();
  EXPECT_EQ(testutil::ReadFile("DATA/SONGS.q"), std::string(83, 'a') + std::string(83, 'X') + "tail");
}

// Writing at the record count appends, also over an incomplete record.
TEST_F(RecordFileTest, WriteAtTheCountReplacesTheIncompleteTail) {
  MakeFile("DATA/album.T", Records(2, 79, 'a') + std::string(42, 't'));
  RecordFile file;
  file.Open("Test", "DATA\\album.t", 79);
  file.Seek(file.Count());
  std::array<char, 79> record;
  record.fill('M');
  file.Write(record);
  EXPECT_EQ(file.Count(), 3);
  file.Close();
  EXPECT_EQ(testutil::ReadFile("DATA/album.T"), Records(2, 79, 'a') + std::string(79, 'M'));
}

using IndexBytes = std::array<char, 37>;

TEST_F(RecordFileTest, FailuresEndTheProgramWithTheirCode) {
  MakeFile("DATA/index.A", std::string(36, 'i'));
  MakeFile("DATA/index.R", Records(1, 37, 'r'), 0444);
  struct Case {
    const char* name;
    bool read;
    int code;
    const char* report;
  };
  const Case cases[] = {
      {"DATA\\index.A", true, 100, "Runtime error 100 at Test, read DATA.index\\.A\\."},
      {"DATA\\index.B", false, 2, "Runtime error 002 at Test, open DATA.index\\.B\\."},
      {"DATA\\index.R", false, 5, "Runtime error 005 at Test, open DATA.index\\.R\\."},
      {"NODIR\\index.A", false, 3, "Runtime error 003 at Test, open NODIR.index\\.A\\."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
          RecordFile file;
          file.Open("Test", c.name, 37);
          IndexBytes record;
          if (c.read) file.Read(record);
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.code), c.report);
  }
}

}  // namespace
