#include "compressor/compress_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace compressor {
namespace {

using lzw_test::Bytes;
using testutil::FileSizeLimit;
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

AppendResult Append(EntryAppender& out, const std::string& text) { return out.Append(text); }

// One entry by an appender of its own, which opens the file for the call, counting it
// from entry_start.
AppendResult Compress(const std::string& text, const char* name, std::int32_t entry_start) {
  EntryAppender out(name, {.first_offset = entry_start});
  return Append(out, text);
}

class CompressEntryTest : public testutil::InTempDir {};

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
    AppendResult r = Compress(c.text, "data.$$$", c.entry_start);
    std::string entry = Entry(c.text);
    auto n = static_cast<std::int32_t>(entry.size() - 4);
    EXPECT_EQ(ReadFile("data.$$$"), c.before + entry);
    EXPECT_EQ(r.length, n);
    EXPECT_EQ(r.end(), c.output_pos + n);
    EXPECT_EQ(r.error, 0);
  }
}

TEST_F(CompressEntryTest, EntriesOfSuccessiveCallsLieBackToBackAndDecode) {
  std::vector<std::string> texts = {"la la la la la", "", sample::SongTexts(30000, 2),
                                    FillingText(), std::string(64000, '\0'), "a"};
  std::filesystem::create_directory("DATA");
  WriteFile("DATA/data.$$$", "");
  std::int32_t pos = 0;
  std::vector<std::int32_t> starts;
  EntryAppender out("data\\DATA.$$$");  // names match without regard to case
  for (const std::string& text : texts) {
    starts.push_back(pos);
    AppendResult r = Append(out, text);
    pos = r.end();
    ASSERT_EQ(r.error, 0);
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

TEST_F(CompressEntryTest, FileFailuresComeBackInTheResultAndTheCallReturns) {
  std::filesystem::create_directory("ro");
  WriteFile("ro/data.$$$", "keep");
  chmod("ro/data.$$$", 0444);
  struct Case {
    const char* name;
    std::uint16_t status;
  };
  for (const Case& c : {Case{"missing.$$$", 2}, Case{"NODIR\\data.$$$", 3}, Case{"ro\\data.$$$", 5}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress("la la la la la", c.name, 0).error, c.status);
  }
  EXPECT_FALSE(std::filesystem::exists("missing.$$$"));
  EXPECT_EQ(ReadFile("ro/data.$$$"), "keep");
  // The next call starts afresh.
  WriteFile("data.$$$", "");
  EXPECT_EQ(Compress("abc", "data.$$$", 0).error, 0);
  EXPECT_EQ(ReadFile("data.$$$"), Entry("abc"));
}

// What the entry's procedure leaves in a file that may not grow past limit bytes: the
// placeholder (the entry start), the payload in blocks of 8192 bytes, each write cut at
// the limit, then the length written at the file's size - N - 4 unless that lies before
// the file's start.
std::string ProcedureLeaves(std::string file, std::int32_t start, const std::string& text, std::size_t limit) {
  auto append = [&](std::string_view bytes) { file += bytes.substr(0, limit > file.size() ? limit - file.size() : 0); };
  std::string entry = Entry(text);
  std::string_view payload = std::string_view(entry).substr(4);
  append(LittleEndian(static_cast<std::uint32_t>(start)));
  for (std::size_t at = 0; at < payload.size(); at += 8192) append(payload.substr(at, 8192));
  if (file.size() >= payload.size() + 4) file.replace(file.size() - payload.size() - 4, 4, entry.substr(0, 4));
  return file;
}

// A file size limit cuts a write of the entry. The failure shows in the result (also where
// the length field, patched afterwards inside the file, is written without trouble, and
// where the file is too short to hold the entry), the file holds what the entry's
// procedure leaves, and the next entry lands at the file's end. The same for a file
// opened by each call and for a held one.
TEST_F(CompressEntryTest, ALostWriteIsReportedAndTheFileIsAsTheProcedureLeavesIt) {
  struct Case {
    const char* name;
    std::size_t before;  // bytes in the file already
    std::string text;
    std::size_t room;  // bytes the file may grow by
  };
  const std::string la = "la la la la la";  // a payload of 12 bytes
  const Case cases[] = {
      {"PatchLandsInOldData", 2000, FillingText(), 4 + 8192 + 100},  // the final block of 688 is cut
      {"FileTooShort", 0, FillingText(), 4 + 8192 + 100},
      {"CutInTheFirstBlock", 30, FillingText(), 4 + 4000},
      {"CutInTheLengthField", 50, la, 2},
      {"CutInThePayload", 50, la, 4 + 5},
      {"NoRoomAtAll", 50, la, 0},
      {"FitsExactly", 50, la, 4 + 12},
  };
  for (bool held : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", opened by the call"));
      const std::string before(c.before, 'o');
      WriteFile("data.$$$", before);
      const auto start = static_cast<std::int32_t>(c.before);
      EntryAppender out("data.$$$", {.hold = held, .first_offset = start});
      AppendResult r;
      {
        FileSizeLimit limit(c.before + c.room);
        r = Append(out, c.text);
      }
      std::string want = ProcedureLeaves(before, start, c.text, c.before + c.room);
      EXPECT_EQ(r.error, want.size() == c.before + Entry(c.text).size() ? 0 : 101);
      EXPECT_EQ(r.length, static_cast<std::int32_t>(Entry(c.text).size() - 4));
      EXPECT_EQ(Append(out, "abc").error, 0);
      if (held) {
        EXPECT_EQ(out.Close(), 0);
      }
      EXPECT_EQ(ReadFile("data.$$$"), want + Entry("abc"));
    }
  }
}

// A held file gets the entries that a file opened by each call gets, with the same
// values handed back, whether they go out entry by entry or gathered (entries longer
// than one block among them, one of them across a full buffer); a call that names
// another file meanwhile appends to that one.
enum class Mode { kByCall, kHeld, kGathered };

// 64000 bytes that do not compress: a payload of about 94 KiB.
std::string NoiseText(std::uint32_t seed) {
  std::string text(64000, '\0');
  for (char& c : text) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    c = static_cast<char>(seed >> 24);
  }
  return text;
}

std::vector<std::string> MixedTexts() {
  return {"la la la la la", "", sample::SongTexts(3000, 4), FillingText(), std::string(64000, '\0'),
          sample::SongTexts(1000, 5), NoiseText(1), NoiseText(2), NoiseText(3), "a"};
}

TEST_F(CompressEntryTest, AHeldFileGetsTheEntriesOfFilesOpenedByEachCall) {
  const std::vector<std::string> texts = MixedTexts();
  struct Handed {
    std::int32_t output_pos, entry_length;
    std::uint16_t io_status;
    bool operator==(const Handed&) const = default;
  };
  std::string want = "old";
  for (const std::string& text : texts) want += Entry(text);
  ASSERT_GT(want.size(), 256u * 1024) << "the gathered entries must fill the buffer";
  std::vector<Handed> by_call;
  for (Mode mode : {Mode::kByCall, Mode::kHeld, Mode::kGathered}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const char* name = "data.$$$";
    WriteFile(name, "old");
    WriteFile("other.$$$", "");
    EntryAppender out(name, {.hold = mode != Mode::kByCall, .gather = mode == Mode::kGathered, .first_offset = 3});
    std::vector<Handed> handed;
    for (const std::string& text : texts) {
      AppendResult r = Append(out, text);
      handed.push_back({r.end(), r.length, r.error});
      EXPECT_EQ(Compress("yeah yeah yeah", "other.$$$", 0).error, 0);
    }
    EXPECT_EQ(out.Close(), 0);
    EXPECT_EQ(out.lost_at(), -1);
    std::string other;
    for (std::size_t i = 0; i < texts.size(); ++i) other += Entry("yeah yeah yeah");
    EXPECT_EQ(ReadFile("other.$$$"), other);
    EXPECT_EQ(ReadFile(name), want);
    if (mode == Mode::kByCall) by_call = handed;
    EXPECT_EQ(handed, by_call);
  }
}

// A gathered write that fails (here: beyond the largest file size allowed) is reported
// by the call or the close that made it (and by those after it that write), and tells
// where the file stops: what reached the file is what entry by entry would have written
// before that byte.
TEST_F(CompressEntryTest, AGatheredWriteThatFailsTellsWhereTheFileStops) {
  const std::vector<std::string> texts = MixedTexts();
  std::string want;
  for (const std::string& text : texts) want += Entry(text);
  for (const std::size_t limit : std::vector<std::size_t>{0, 5000, 256 * 1024 + 17, want.size() - 1}) {
    SCOPED_TRACE(limit);
    WriteFile("data.$$$", "");
    EntryAppender out("data.$$$", {.hold = true, .gather = true});
    int failures = 0;
    {
      FileSizeLimit size_limit(limit);
      for (const std::string& text : texts) failures += Append(out, text).error != 0;
      failures += out.Close() != 0;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(out.lost_at(), static_cast<std::int64_t>(limit));
    EXPECT_EQ(ReadFile("data.$$$").substr(0, limit), want.substr(0, limit));
  }
}

// A held file that cannot be opened: every call reports the open's failure, as a call
// that opens the file itself would, and nothing is made.
TEST_F(CompressEntryTest, AHeldFileThatCannotBeOpenedFailsEveryCall) {
  EntryAppender out("missing.$$$", {.hold = true});
  EXPECT_EQ(out.open_error(), 2);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(Append(out, "la la la la la").error, 2);
  }
  EXPECT_EQ(out.Close(), 0);
  EXPECT_FALSE(std::filesystem::exists("missing.$$$"));
}

}  // namespace
}  // namespace compressor
