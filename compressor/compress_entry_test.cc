#include "compressor/compress_entry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/lzw_decoder.h"
#include "compressor/reference_coder.h"
#include "compressor/sample_text.h"
#include "compressor/test_support.h"
#include "platform/test_cwd.h"
#include "tests/test_util.h"

namespace {

using lzw_test::Bytes;
using testutil::ReadFile;
using testutil::WriteFile;

std::string LittleEndian(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string Entry(const std::string& text) {
  std::vector<std::uint8_t> payload = reference::Compress(Bytes(text)).payload;
  return LittleEndian(static_cast<std::uint32_t>(payload.size())) +
         std::string(payload.begin(), payload.end());
}

std::string FillingText() {
  std::string text(64000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(7 * i % 256);
  return text;
}

// Hands a text over as the upgrader does, with the entry start and position given.
void Compress(const std::string& text, const char* name, std::int32_t entry_start,
              std::int32_t output_pos) {
  TextBuffer = text.data();
  TextLength = static_cast<std::int32_t>(text.size());
  OutputName = name;
  EntryLength = entry_start;
  OutputPos = output_pos;
  CompressEntry();
}

class CompressEntryTest : public dos_test::InTempDir {};

TEST_F(CompressEntryTest, AppendsOneEntryAtTheFileEndAndPatchesItsLength) {
  struct Case {
    const char* name;
    std::string before;  // what the data file holds already
    std::string text;
    std::int32_t entry_start, output_pos;  // as the caller sets them
  };
  const Case cases[] = {
      {"EmptyFile", "", "la la la la la", 0, 4},
      {"AfterEntries", Entry("yeah yeah yeah") + Entry("abc"), "la la la la la", 30, 34},
      // The file's size decides where the entry goes, not the caller's counter.
      {"PositionDisagrees", std::string(20, 'x'), "yeah yeah yeah", 5000, 5004},
      {"EmptyText", "old", "", 3, 7},
      {"TwoBlocks", std::string(100, 'y'), FillingText(), 100, 104},
      {"SongText", Entry("x"), sample::SongTexts(64000, 9), 6, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("data.$$$", c.before);
    Compress(c.text, "data.$$$", c.entry_start, c.output_pos);
    std::string entry = Entry(c.text);
    auto n = static_cast<std::int32_t>(entry.size() - 4);
    EXPECT_EQ(ReadFile("data.$$$"), c.before + entry);
    EXPECT_EQ(EntryLength, n);
    EXPECT_EQ(OutputPos, c.output_pos + n);
    EXPECT_EQ(TextLength, 0);
    EXPECT_EQ(IoStatus, 0);
  }
}

TEST_F(CompressEntryTest, EntriesOfSuccessiveCallsLieBackToBackAndDecode) {
  std::vector<std::string> texts = {"la la la la la", "", sample::SongTexts(30000, 2),
                                    FillingText(), std::string(64000, '\0'), "a"};
  std::filesystem::create_directory("DATA");
  WriteFile("DATA/data.$$$", "");
  std::int32_t pos = 0;
  std::vector<std::int32_t> starts;
  for (const std::string& text : texts) {
    starts.push_back(pos);
    Compress(text, "data\\DATA.$$$", pos, pos + 4);  // names match without regard to case
    pos = OutputPos;
    ASSERT_EQ(IoStatus, 0);
  }
  std::string file = ReadFile("DATA/data.$$$");
  ASSERT_EQ(static_cast<std::int32_t>(file.size()), pos);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    auto at = static_cast<std::size_t>(starts[k]);
    std::uint32_t n = static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8 |
                      static_cast<std::uint8_t>(file[at + 2]) << 16 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at + 3])) << 24;
    auto payload = std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + at + 4, n);
    DecodeResult decoded = DecompressEntry(payload);
    ASSERT_TRUE(decoded.ok()) << DescribeDecodeError(decoded.error);
    EXPECT_EQ(decoded.text, texts[k]);
  }
}

TEST_F(CompressEntryTest, FileFailuresAreCollectedIntoIoStatusAndTheCallReturns) {
  std::filesystem::create_directory("ro");
  WriteFile("ro/data.$$$", "keep");
  chmod("ro/data.$$$", 0444);
  struct Case {
    const char* name;
    std::uint16_t status;
  };
  for (const Case& c : {Case{"missing.$$$", 2}, Case{"NODIR\\data.$$$", 3}, Case{"ro\\data.$$$", 5}}) {
    SCOPED_TRACE(c.name);
    Compress("la la la la la", c.name, 0, 4);
    EXPECT_EQ(IoStatus, c.status);
    EXPECT_EQ(TextLength, 0);
  }
  EXPECT_FALSE(std::filesystem::exists("missing.$$$"));
  EXPECT_EQ(ReadFile("ro/data.$$$"), "keep");
  // The next call starts afresh.
  WriteFile("data.$$$", "");
  Compress("abc", "data.$$$", 0, 4);
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(ReadFile("data.$$$"), Entry("abc"));
}

// A file size limit makes the last block of the payload fail half-way; the length field,
// patched afterwards inside the file, is written without trouble. The failure must still
// show in IoStatus, and a file too short to hold the entry is a failure too.
TEST_F(CompressEntryTest, ALostBlockIsNotReportedAsSuccess) {
  struct Case {
    const char* name;
    std::size_t before;
  };
  for (const Case& c : {Case{"PatchLandsInOldData", 2000}, Case{"FileTooShort", 0}}) {
    SCOPED_TRACE(c.name);
    WriteFile("data.$$$", std::string(c.before, 'o'));
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = c.before + 4 + 8192 + 100;  // the 688-byte final block is cut
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Compress(FillingText(), "data.$$$", static_cast<std::int32_t>(c.before),
             static_cast<std::int32_t>(c.before + 4));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(IoStatus, 101);
    EXPECT_EQ(EntryLength, 8880);
  }
}

}  // namespace
