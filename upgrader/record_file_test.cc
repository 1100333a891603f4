#include "upgrader/record_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_error.h"

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace upgrader {
namespace {

using RecordFileTest = testutil::InTempDir;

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

// A long run of reads, writes and seeks over a file of several blocks, each read checked
// against a model of the file: a record reads back as last written, whichever block it
// was written through, and the file holds the model when it is closed.
TEST_F(RecordFileTest, RecordsReadBackAsWrittenAcrossBlocks) {
  constexpr std::size_t kSize = 37;
  std::string model = Records(5000, kSize, 'a') + "tail";  // 185,000 bytes: three blocks
  MakeFile("DATA/index.K", model);
  RecordFile file;
  file.Open("Test", "DATA\\index.K", kSize);
  std::uint32_t state = 7;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::array<char, kSize> record{};
  for (int op = 0; op < 20000; ++op) {
    auto count = static_cast<std::int64_t>(model.size() / kSize);
    std::uint32_t choice = next(10);
    if (choice < 3) file.Seek(next(static_cast<std::uint32_t>(count)));  // anywhere
    if (choice == 3) file.Seek(count);                                   // the end: a write appends
    std::int64_t k = file.Current();
    auto at = static_cast<std::size_t>(k) * kSize;
    if (choice % 2 == 0 && k < count) {
      file.Read(record);
      ASSERT_EQ(std::string(record.data(), kSize), model.substr(at, kSize)) << "record " << k << ", step " << op;
    } else {
      record.fill(static_cast<char>('A' + next(26)));
      file.Write(record);
      model.replace(at, std::min(kSize, model.size() - at), record.data(), kSize);
    }
    ASSERT_EQ(file.Current(), k + 1);
    ASSERT_EQ(file.Count(), static_cast<std::int64_t>(model.size() / kSize));
  }
  file.Close();
  EXPECT_EQ(testutil::ReadFile("DATA/index.K"), model);
}

// Appends a record of 'X' (which must be in the file at once, else the exit status is
// 1), then updates records 0 to 1499 in place (over the end of the first block), record
// k's first byte becoming '0' + k % 10, and ends the program with a run-time error.
void AppendUpdateAndFail(std::size_t size) {
  dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
  RecordFile file;
  file.Open("Test", "DATA\\songs.W", size);
  std::vector<char> record(size, 'X');
  file.Seek(file.Count());
  file.Write(record);
  struct stat st;
  if (stat("DATA/songs.W", &st) != 0 || st.st_size != 2001 * static_cast<off_t>(size)) std::_Exit(1);
  file.Seek(0);
  for (int k = 0; k < 1500; ++k) {
    file.Read(record);
    file.Seek(file.Current() - 1);
    record[0] = static_cast<char>('0' + k % 10);
    file.Write(record);
  }
  dos::RuntimeError(dos::kWriteFailed, "Test");
}

// Writes that wait in a block reach the file when the program ends by a run-time error,
// as written record by record they would have; a write that makes the file longer is
// in the file at once.
TEST_F(RecordFileTest, WaitingWritesReachTheFileWhenTheProgramEnds) {
  constexpr std::size_t kSize = 83;
  MakeFile("DATA/songs.W", Records(2000, kSize, 'a'));
  EXPECT_EXIT(AppendUpdateAndFail(kSize), testing::ExitedWithCode(101), "Runtime error 101 at Test\\.");
  std::string file = testutil::ReadFile("DATA/songs.W");
  ASSERT_EQ(file.size(), 2001 * kSize);
  for (std::size_t k = 0; k < 2001; ++k) {
    SCOPED_TRACE(k);
    std::string want = k < 2000 ? Records(1, kSize, static_cast<char>('a' + k)) : std::string(kSize, 'X');
    if (k < 1500) want[0] = static_cast<char>('0' + k % 10);
    EXPECT_EQ(file.substr(k * kSize, kSize), want);
  }
}

// With the file allowed 10 bytes more than its 3 records: record 1 replaced, then
// record 3 appended, where the file cannot grow.
void ReplaceThenAppendPastTheLimit(std::size_t size) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 3 * size + 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  RecordFile file;
  file.Open("Test", "DATA\\album.L", size);
  std::vector<char> record(size, 'M');
  file.Seek(1);
  file.Write(record);
  file.Seek(3);
  file.Write(record);
  std::_Exit(0);
}

// A write that makes the file longer fails at once where the file may not grow, as one
// to a full disk would; the write that waited before it is in the file.
TEST_F(RecordFileTest, AWriteThatMakesTheFileLongerFailsAtOnce) {
  constexpr std::size_t kSize = 79;
  MakeFile("DATA/album.L", Records(3, kSize, 'a'));
  EXPECT_EXIT(ReplaceThenAppendPastTheLimit(kSize), testing::ExitedWithCode(101),
              "Runtime error 101 at Test, write DATA.album\\.L\\.");
  EXPECT_EQ(testutil::ReadFile("DATA/album.L"), Records(1, kSize, 'a') + std::string(kSize, 'M') +
                                                    Records(1, kSize, 'c') + std::string(10, 'M'));
}

// Reads through a window give what reading the file directly gives, wherever they fall:
// inside it, across its end, too large for it, and at or past the end of the file.
TEST_F(RecordFileTest, AReadWindowReadsAsTheFileDoes) {
  std::string bytes;
  for (std::size_t i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
  MakeFile("DATA/data.W", bytes);
  dos::File file;
  ASSERT_EQ(file.OpenExisting("DATA\\data.W", dos::Access::kRead), 0);
  ReadWindow window;
  struct Case {
    std::int64_t offset;
    std::size_t length;
  };
  const Case cases[] = {{0, 4},          {4, 1000},      {1004, 4},     {2, 30},   {65530, 20},  {65540, 64000},
                        {130000, 40000}, {199990, 4},    {199998, 10},  {200000, 4}, {250000, 4}, {100, 0},
                        {65536, 32767},  {60000, 32768}, {10, 65536},   {199000, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
    std::string got_bytes(c.length, '?');
    std::size_t got = 0;
    ASSERT_EQ(window.ReadAt(file, c.offset, got_bytes, got), 0);
    std::string want = c.offset < 200000 ? bytes.substr(static_cast<std::size_t>(c.offset), c.length) : "";
    EXPECT_EQ(got_bytes.substr(0, got), want);
  }
  // No bytes, into no buffer at all (an empty payload's vector), where the window holds
  // the offset.
  std::size_t got = 1;
  ASSERT_EQ(window.ReadAt(file, 199000, std::span<char>(), got), 0);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace upgrader
