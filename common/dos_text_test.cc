#include "common/dos_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace common {
namespace {

using testutil::TempDir;

// An open descriptor, closed at the end of the scope.
class Fd {
 public:
  Fd(const testutil::fs::path& path, int flags) : fd_(open(path.c_str(), flags, 0644)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads lines while the reader is not at its end, then checks that a read at the end
// gives an empty line and leaves the reader at its end.
std::vector<std::string> ReadAllLines(const std::string& bytes, LineEnds ends = LineEnds::kCr) {
  TempDir dir;
  testutil::WriteFile(dir / "in.txt", bytes);
  Fd fd(dir / "in.txt", O_RDONLY);
  EXPECT_GE(fd.get(), 0);
  DosTextReader reader(fd.get(), ends);
  std::vector<std::string> lines;
  String255 line;
  while (!reader.AtEnd()) {
    EXPECT_EQ(reader.ReadLine(line), 0);
    lines.push_back(line.str());
    if (lines.size() > 1000) break;  // a reader that never ends fails below
  }
  line = "junk";
  EXPECT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(line, "") << "a read at the end gives an empty line";
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

struct ReadCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

// 40 lines of 100 characters fill 4080 bytes; a line of 15 more puts its CR at offset
// 4095, the last byte of the first buffer, and its LF at 4096, the first of the next.
std::string CrLfAcrossBuffer() {
  std::string bytes;
  for (int k = 0; k < 40; ++k) bytes += Repeat(100, static_cast<char>('A' + k % 26)) + "\r\n";
  bytes += Repeat(15, 'z') + "\r\n" + "next\r\n";
  return bytes;
}

// Lines of 101 characters and LF: the LFs of a line and of the empty line behind it
// are the last byte of the first buffer and the first of the next.
std::string LfAcrossBuffer() {
  std::string bytes;
  for (int k = 0; k < 40; ++k) bytes += Repeat(101, static_cast<char>('A' + k % 26)) + "\n";
  bytes += Repeat(15, 'z') + "\n\nnext\n";
  return bytes;
}

std::vector<std::string> CrLfAcrossBufferLines() {
  std::vector<std::string> lines;
  for (int k = 0; k < 40; ++k) lines.push_back(Repeat(100, static_cast<char>('A' + k % 26)));
  lines.push_back(Repeat(15, 'z'));
  lines.push_back("next");
  return lines;
}

TEST(DosTextReaderTest, LineRules) {
  ASSERT_EQ(CrLfAcrossBuffer().substr(4095, 2), "\r\n");
  const ReadCase cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR alone", "ab\rcd\r", {"ab", "cd"}},
      {"LF alone is a character", "ab\ncd\nef", {"ab\ncd\nef"}},
      {"only the first LF after CR belongs to it", "ab\r\n\ncd", {"ab", "\ncd"}},
      {"LF CR", "ab\n\rcd", {"ab\n", "cd"}},
      {"empty lines", "\r\n\r\r\n", {"", "", ""}},
      {"Ctrl-Z mid-line", "ab\x1A" "cd\r\nef\r\n", {"ab"}},
      {"Ctrl-Z at line start", "ab\r\n\x1A" "cd\r\n", {"ab"}},
      {"Ctrl-Z after CR", "ab\r\x1A\n", {"ab"}},
      {"Ctrl-Z alone", "\x1A", {}},
      {"empty file", "", {}},
      {"last line without CR", "ab\r\ncd", {"ab", "cd"}},
      {"NUL is a character", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"300-character line is cut, its rest passed over",
       Repeat(255, 'a') + Repeat(45, 'b') + "\r\nnext\r\n",
       {Repeat(255, 'a'), "next"}},
      {"255 characters exactly", Repeat(255, 'c') + "\r\nx\r\n", {Repeat(255, 'c'), "x"}},
      {"256 characters", Repeat(255, 'c') + "d\r\nx\r\n", {Repeat(255, 'c'), "x"}},
      {"Ctrl-Z in the passed-over rest", Repeat(260, 'a') + "\x1A" "more\r\n", {Repeat(255, 'a')}},
      {"line longer than the buffer", Repeat(5000, 'q') + "\r\nend", {Repeat(255, 'q'), "end"}},
      {"CR LF across the buffer boundary", CrLfAcrossBuffer(), CrLfAcrossBufferLines()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines);
  }
}

// LF alone as a line end of its own, for files that come from Unix; everything else
// as for DOS text.
TEST(DosTextReaderTest, LineRulesWithUnixLineEnds) {
  std::vector<std::string> across_lines;
  for (int k = 0; k < 40; ++k) across_lines.push_back(Repeat(101, static_cast<char>('A' + k % 26)));
  across_lines.insert(across_lines.end(), {Repeat(15, 'z'), "", "next"});
  ASSERT_EQ(LfAcrossBuffer().substr(4095, 2), "\n\n");
  const ReadCase cases[] = {
      {"LF alone", "ab\ncd\nef", {"ab", "cd", "ef"}},
      {"CR LF is one line end", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR alone", "ab\rcd\r", {"ab", "cd"}},
      {"mixed", "a\nb\r\nc\rd\n", {"a", "b", "c", "d"}},
      {"LF behind CR LF is an empty line", "ab\r\n\ncd", {"ab", "", "cd"}},
      {"LF CR is two line ends", "ab\n\rcd", {"ab", "", "cd"}},
      {"empty lines", "\n\n\r\n", {"", "", ""}},
      {"Ctrl-Z mid-line", "ab\ncd\x1A" "ef\n", {"ab", "cd"}},
      {"Ctrl-Z after LF", "ab\n\x1A\ncd\n", {"ab"}},
      {"300-character line is cut, its rest passed over",
       Repeat(255, 'a') + Repeat(45, 'b') + "\nnext\n",
       {Repeat(255, 'a'), "next"}},
      {"LF ends a passed-over rest", Repeat(256, 'c') + "\nx", {Repeat(255, 'c'), "x"}},
      {"LF across the buffer boundary", LfAcrossBuffer(), across_lines},
      {"CR LF across the buffer boundary", CrLfAcrossBuffer(), CrLfAcrossBufferLines()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadAllLines(c.bytes, LineEnds::kCrOrLf), c.lines);
  }
}

TEST(DosTextReaderTest, EmptyFileReadsEmptyLines) {
  TempDir dir;
  testutil::WriteFile(dir / "empty", "");
  Fd fd(dir / "empty", O_RDONLY);
  DosTextReader reader(fd.get());
  EXPECT_TRUE(reader.AtEnd());
  String255 line("old");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "");
  }
  EXPECT_TRUE(reader.AtEnd());
}

// Reading a line does not need AtEnd first, and a CR as the very last byte of a file
// that fills whole buffers ends its line cleanly.
TEST(DosTextReaderTest, ReadsWithoutAtEnd) {
  TempDir dir;
  const std::string bytes = Repeat(4095, 'w') + "\r";
  testutil::WriteFile(dir / "f", bytes);
  Fd fd(dir / "f", O_RDONLY);
  DosTextReader reader(fd.get());
  String255 line;
  EXPECT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(line, Repeat(255, 'w'));
  EXPECT_TRUE(reader.AtEnd());
}

TEST(DosTextReaderTest, FailedReadCountsAsEnd) {
  TempDir dir;
  Fd fd(dir.path(), O_RDONLY);  // reading a directory fails with EISDIR
  ASSERT_GE(fd.get(), 0);
  DosTextReader reader(fd.get());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.last_error(), EISDIR);
  String255 line;
  EXPECT_EQ(reader.ReadLine(line), EISDIR);
  EXPECT_EQ(line, "");
}

std::string WrittenBytes(void (*write_lines)(DosTextWriter&)) {
  TempDir dir;
  {
    Fd fd(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    DosTextWriter writer(fd.get());
    write_lines(writer);
    EXPECT_EQ(writer.Flush(), 0);
  }
  return testutil::ReadFile(dir / "out");
}

TEST(DosTextWriterTest, LinesEndInCrLfWithoutEndByte) {
  std::string bytes = WrittenBytes([](DosTextWriter& w) {
    EXPECT_EQ(w.WriteLine("ab"), 0);
    EXPECT_EQ(w.Write("c"), 0);
    EXPECT_EQ(w.Write("d"), 0);
    EXPECT_EQ(w.WriteLine(""), 0);
    EXPECT_EQ(w.WriteLine(""), 0);
    EXPECT_EQ(w.WriteLine(std::string("\x1A\n\0", 3)), 0);
  });
  EXPECT_EQ(bytes, std::string("ab\r\ncd\r\n\r\n\x1A\n\0\r\n", 15));
}

TEST(DosTextWriterTest, OutputLargerThanTheBufferIsWhole) {
  std::string bytes = WrittenBytes([](DosTextWriter& w) {
    for (int k = 0; k < 3000; ++k) EXPECT_EQ(w.WriteLine(std::to_string(k)), 0);
    EXPECT_EQ(w.WriteLine(std::string(10000, 'x')), 0);
  });
  std::string expected;
  for (int k = 0; k < 3000; ++k) expected += std::to_string(k) + "\r\n";
  expected += std::string(10000, 'x') + "\r\n";
  EXPECT_EQ(bytes, expected);
}

// What is still buffered when the writer goes away is written, not lost.
TEST(DosTextWriterTest, DestructionWritesTheBuffer) {
  TempDir dir;
  {
    Fd fd(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    DosTextWriter writer(fd.get());
    EXPECT_EQ(writer.WriteLine("kept"), 0);
  }
  EXPECT_EQ(testutil::ReadFile(dir / "out"), "kept\r\n");
}

TEST(DosTextWriterTest, FullDiskIsReported) {
  Fd fd("/dev/full", O_WRONLY);
  ASSERT_GE(fd.get(), 0);
  DosTextWriter writer(fd.get());
  EXPECT_EQ(writer.WriteLine("x"), 0);  // still in the buffer
  EXPECT_EQ(writer.Flush(), ENOSPC);
  // A write that has to empty a full buffer reports the failure at once.
  int err = 0;
  for (int k = 0; k < 5000 && err == 0; ++k) err = writer.Write("y");
  EXPECT_EQ(err, ENOSPC);
}

TEST(DosTextWriterTest, WriteOnReadOnlyDescriptorFails) {
  TempDir dir;
  testutil::WriteFile(dir / "ro", "");
  Fd fd(dir / "ro", O_RDONLY);
  DosTextWriter writer(fd.get());
  EXPECT_EQ(writer.WriteLine("x"), 0);
  EXPECT_EQ(writer.Flush(), EBADF);
  EXPECT_EQ(testutil::ReadFile(dir / "ro"), "");
}

}  // namespace
}  // namespace common
