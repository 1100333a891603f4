// The sample makers' command lines: --help, options before or after the output name,
// and every wrong command line or path in the way ending with status 2 and a message,
// never with an exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The program is named by its path in the build tree and run with dir as its current directory, so
// relative output names land in dir and appear unchanged in the messages.
testutil::RunResult RunIn(const fs::path& dir, const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{(testutil::BinDir() / program).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testutil::RunOptions options;
  options.cwd = dir;
  return testutil::Run(argv, options);
}

TEST(SampleMakers, HelpPrintsTheUsageAndMakesNothing) {
  for (const std::string program : {"make_sample_olga", "make_sample_database"}) {
    for (const std::string help : {"--help", "-h"}) {
      // A new directory for each program and spelling, so the check for emptiness speaks of this
      // run alone.
      testutil::TempDir dir;
      auto run = RunIn(dir.path(), program, {help});
      EXPECT_EQ(run.exit_code, 0) << program << " " << help;
      EXPECT_TRUE(run.out.starts_with("Usage: " + program + " ")) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(fs::is_empty(dir.path())) << program << " " << help;
    }
  }
}

// Each program runs twice with the same values, the options in the opposite order and on the other
// side of the name. Comparing the bytes also requires that a sample depends on its options alone,
// not on its name or the time of the run.
TEST(SampleMakers, OptionsComeBeforeOrAfterTheOutputName) {
  testutil::TempDir dir;
  ASSERT_EQ(RunIn(dir.path(), "make_sample_olga", {"--groups", "2", "--songs", "3", "before.zip"}).exit_code, 0);
  ASSERT_EQ(RunIn(dir.path(), "make_sample_olga", {"after.zip", "--songs", "3", "--groups", "2"}).exit_code, 0);
  EXPECT_EQ(testutil::ReadFile(dir / "before.zip"), testutil::ReadFile(dir / "after.zip"));
  testutil::TempDir scratch;
  // A count of 2 shows that --groups 2 was obeyed; two equal files could both have ignored it.
  EXPECT_EQ(testutil::UnzipWithInfoZip(dir / "after.zip", scratch.path()).size(), 2u) << "two groups";

  ASSERT_EQ(RunIn(dir.path(), "make_sample_database", {"--songs", "2", "--text-bytes", "10", "before"}).exit_code, 0);
  ASSERT_EQ(RunIn(dir.path(), "make_sample_database", {"after", "--text-bytes", "10", "--songs", "2"}).exit_code, 0);
  // Tree compares the names only; the loop below compares the contents of three files.
  EXPECT_EQ(testutil::Tree(dir / "before"), testutil::Tree(dir / "after"));
  for (const char* file : {"version", "DATA/songs.A", "DATA/data.A"}) {
    EXPECT_EQ(testutil::ReadFile(dir / "before" / file), testutil::ReadFile(dir / "after" / file)) << file;
  }
  // Each song takes 4 bytes beside its text: 2 * (4 + 10) = 28.
  EXPECT_EQ(fs::file_size(dir / "after" / "DATA" / "data.A"), 2u * (4 + 10)) << "two songs of 10 bytes";
}

// One obstacle put in the way of an otherwise right command line. The paths are relative to the
// test's own directory, and message is what follows "<program>: ".
struct WayCase {
  const char* label;
  const char* program;
  const char* output;
  const char* file;       // made as an empty file first ("" for none)
  const char* directory;  // made as a directory first ("" for none)
  const char* message;
};
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.label; }

class SampleMakerPathInTheWay : public testing::TestWithParam<WayCase> {};

// The whole of standard error is compared, so a usage text or a second line after the message
// would fail the test.
TEST_P(SampleMakerPathInTheWay, EndsWithTwoAndOneLine) {
  const WayCase& c = GetParam();
  testutil::TempDir dir;
  // The directory comes first because the file may lie in it: DataIsAFile makes db and then the
  // file db/DATA. An empty string starts with the terminating zero, so it makes nothing.
  if (*c.directory) fs::create_directories(dir / c.directory);
  if (*c.file) testutil::WriteFile(dir / c.file, "");
  auto run = RunIn(dir.path(), c.program, {c.output});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string(c.program) + ": " + c.message + "\n");
}

// The system's own wording tells the cases apart: a file used as a directory gives "Not a
// directory", an absent parent "No such file or directory". In VersionIsADirectory db exists and
// db/DATA does not, so the program gets past making DATA and fails on the version file. The labels
// become test names, so they must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleMakerPathInTheWay,
    testing::Values(
        WayCase{"ArchiveIsADirectory", "make_sample_olga", "OUT.ZIP", "", "OUT.ZIP", "OUT.ZIP is a directory"},
        WayCase{"ArchiveUnderAFile", "make_sample_olga", "f/OUT.ZIP", "f", "", "cannot write f/OUT.ZIP: Not a directory"},
        WayCase{"ArchiveInAMissingDirectory", "make_sample_olga", "no/OUT.ZIP", "", "",
                "cannot write no/OUT.ZIP: No such file or directory"},
        WayCase{"DatabaseIsAFile", "make_sample_database", "db", "db", "", "cannot make db/DATA: Not a directory"},
        WayCase{"DataIsAFile", "make_sample_database", "db", "db/DATA", "db", "cannot make db/DATA: Not a directory"},
        WayCase{"VersionIsADirectory", "make_sample_database", "db", "", "db/version",
                "cannot write db/version: Is a directory"}),
    [](const auto& info) { return std::string(info.param.label); });

// A command line that is wrong in itself, with nothing in the way on disk; message is the cause
// that stands between the program's name and the usage.
struct LineCase {
  const char* label;
  const char* program;
  std::vector<std::string> arguments;
  const char* message;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class SampleMakerWrongCommandLine : public testing::TestWithParam<LineCase> {};

// Only the start of standard error is compared, up to the program's name in the usage line, so the
// rest of the usage can change freely.
TEST_P(SampleMakerWrongCommandLine, EndsWithTwoTheCauseAndTheUsage) {
  const LineCase& c = GetParam();
  testutil::TempDir dir;
  auto run = RunIn(dir.path(), c.program, c.arguments);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(std::string(c.program) + ": " + c.message + "\nUsage: " + c.program + " "))
      << run.err;
  // Holds even where a good name came before the mistake: with "a.zip --group 2" no a.zip may be
  // left behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --group is refused although it is the beginning of --groups, so abbreviated options are not
// accepted. 64001 is the first value above the limit of --text-bytes, which allows 0, whereas
// --groups wants a positive number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleMakerWrongCommandLine,
    testing::Values(LineCase{"NoName", "make_sample_olga", {}, "no output name"},
                    LineCase{"TwoNames", "make_sample_olga", {"a.zip", "b.zip"}, "a second output name b.zip"},
                    LineCase{"UnknownOption", "make_sample_olga", {"a.zip", "--group", "2"}, "unknown option --group"},
                    LineCase{"MissingValue", "make_sample_olga", {"a.zip", "--groups"}, "missing value of --groups"},
                    LineCase{"NotANumber", "make_sample_olga", {"--groups", "two", "a.zip"}, "not a positive number: two"},
                    LineCase{"DatabaseNoName", "make_sample_database", {"--songs", "3"}, "no output name"},
                    LineCase{"TextTooLong", "make_sample_database", {"db", "--text-bytes", "64001"},
                             "not a number from 0 to 64000: 64001"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
