/*
 * These tests write and read DOS text files through TextFile, each in a temporary directory, and
 * then compare the raw bytes on disk as well as the lines that come back. Names are given in DOS
 * form and often in another case than the file has, so lookup is tested along with the text layer.
 * One object holds either a reader or a writer, and opening it anew closes what it held first.
 * Failures come back as DOS error numbers, and a failed write may show only at Close.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

using common::String255;

namespace dos {
namespace {

namespace fs = std::filesystem;

using TextFileTest = testutil::InTempDir;

std::vector<std::string> ReadLines(TextFile& file) {
  std::vector<std::string> lines;
  String255 line;
  // The bound of 100 lines ends the loop even if AtEnd never turned true, so a fault there fails
  // the comparison instead of hanging the test.
  while (!file.AtEnd() && lines.size() < 100) {
    EXPECT_EQ(file.ReadLine(line), 0);
    lines.push_back(line.str());
  }
  return lines;
}

TEST_F(TextFileTest, RoundTrip) {
  const std::string full(255, 'f');
  TextFile out;
  ASSERT_EQ(out.Create("OUT.TXT"), 0);
  EXPECT_TRUE(out.IsOpen());
  EXPECT_EQ(out.WriteLine("!Group"), 0);
  EXPECT_EQ(out.Write("@tab: "), 0);
  EXPECT_EQ(out.WriteLine("Title"), 0);
  EXPECT_EQ(out.WriteLine(""), 0);
  EXPECT_EQ(out.WriteLine(full), 0);
  EXPECT_EQ(out.Close(), 0);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(testutil::ReadFile("OUT.TXT"), "!Group\r\n@tab: Title\r\n\r\n" + full + "\r\n");

  TextFile in;
  ASSERT_EQ(in.OpenRead("out.txt"), 0);
  EXPECT_EQ(ReadLines(in), (std::vector<std::string>{"!Group", "@tab: Title", "", full}));
  // The line starts as "x" so that the read at the end must clear it; an untouched argument would
  // show.
  String255 line("x");
  EXPECT_EQ(in.ReadLine(line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(in.Close(), 0);
}

TEST_F(TextFileTest, OpensByDosNameWithoutRegardToCase) {
  // The literal is split because a hex escape takes every hex digit that follows: joined, the "a"
  // and "f" of "after" would become part of it. Reading must stop at the 1A byte, so "rest" is a
  // last line without CR LF.
  MakeFile("DATA/Version", "Chorix v1.3\r\nrest\x1A" "after");
  TextFile file;
  ASSERT_EQ(file.OpenRead("data\\VERSION"), 0);
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"Chorix v1.3", "rest"}));
  EXPECT_EQ(file.Close(), 0);
}

TEST_F(TextFileTest, CreateEmptiesTheExistingFileUnderItsName) {
  MakeFile("version", "Chorix v1.0 and a much longer old content\r\nsecond\r\n");
  TextFile file;
  ASSERT_EQ(file.Create("VERSION"), 0);
  EXPECT_EQ(file.WriteLine("Chorix v1.3"), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(testutil::ReadFile("version"), "Chorix v1.3\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
      << "no second file under the other case";
}

TEST_F(TextFileTest, MissingNamesGiveDosErrors) {
  fs::create_directories("conv");
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"nothere.txt", kFileNotFound},
      {"conv\\nothere.txt", kFileNotFound},
      {"NODIR\\x.txt", kPathNotFound},
      {"conv\\NODIR\\x.txt", kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    EXPECT_EQ(file.OpenRead(c.name), c.error);
    EXPECT_FALSE(file.IsOpen());
  }
  TextFile file;
  EXPECT_EQ(file.Create("NODIR\\x.txt"), kPathNotFound);
  EXPECT_FALSE(file.IsOpen());
}

// A file that goes out of scope, or is opened anew, keeps what was written to it.
TEST_F(TextFileTest, BufferedLinesAreNotLost) {
  {
    TextFile file;
    ASSERT_EQ(file.Create("a.txt"), 0);
    EXPECT_EQ(file.WriteLine("one"), 0);
  }
  EXPECT_EQ(testutil::ReadFile("a.txt"), "one\r\n");

  TextFile file;
  ASSERT_EQ(file.Create("b.txt"), 0);
  EXPECT_EQ(file.WriteLine("two"), 0);
  // No Close stands before this: OpenRead calls it, which flushes the writer, so the same object
  // then finds "two" in the file.
  ASSERT_EQ(file.OpenRead("b.txt"), 0);
  EXPECT_EQ(ReadLines(file), std::vector<std::string>{"two"});
}

TEST_F(TextFileTest, WrongDirectionIsRefused) {
  MakeFile("in.txt", "line\r\n");
  TextFile file;
  ASSERT_EQ(file.OpenRead("in.txt"), 0);
  EXPECT_EQ(file.WriteLine("x"), kAccessDenied);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(testutil::ReadFile("in.txt"), "line\r\n");

  ASSERT_EQ(file.Create("out.txt"), 0);
  String255 line;
  EXPECT_EQ(file.ReadLine(line), kAccessDenied);
  // Create closed the reader and made only a writer. Without a reader AtEnd is true, so a loop
  // like ReadLines ends at once on a file opened for writing.
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.Close(), 0);
}

TEST_F(TextFileTest, FullDiskIsAFailedWrite) {
  TextFile file;
  ASSERT_EQ(file.Create("big.txt"), 0);
  testutil::FileSizeLimit limit(2);
  EXPECT_EQ(file.WriteLine("lost"), 0);  // still buffered
  // Close flushes the writer first and returns that error in preference to the one from closing
  // the file, so the lost line is reported here.
  EXPECT_EQ(file.Close(), kWriteFailed);
}

}  // namespace
}  // namespace dos
