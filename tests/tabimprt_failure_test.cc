// tabimprt's conversion run when things are missing or in the way: the archive name
// rules, the not-found and disk-space messages, existing work directories, and the
// failures that end the program with the run-time error report.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

using testutil::ImportSandbox;
namespace fs = std::filesystem;

// The banner and one message on row 8, an empty row 9 and the cursor below it.
std::vector<std::string> MessageScreen(const std::string& message) {
  auto rows = testutil::BannerRows();
  rows.push_back(message);
  rows.push_back("");
  return rows;
}

struct NameCase {
  const char* label;
  const char* file;      // the archive as it lies in the directory
  const char* argument;  // the name on the command line
  const char* shown;     // the archive name of the messages
  bool converted;
  std::vector<std::string> entries;  // the directory after the run
};
// Test names show the label, not the bytes of the case.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class TabimprtArchiveName : public testing::TestWithParam<NameCase> {};

TEST_P(TabimprtArchiveName, IsCutUpperCasedAndLosesItsFirstZip) {
  const NameCase& c = GetParam();
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / c.file);
  auto result = box.Run({c.argument});
  const std::string name = c.shown;
  // An import archive that was not made is named on standard error, and the run ends 1.
  const bool made = std::find(c.entries.begin(), c.entries.end(), "c_" + name + ".zip") != c.entries.end();
  ASSERT_EQ(result.run.exit_code, made ? 0 : 1) << result.run.out;
  EXPECT_EQ(result.run.err.empty(), made) << result.run.err;
  if (!made) {
    EXPECT_TRUE(result.run.err.starts_with("tabimprt: C_" + name + ".ZIP not made: ")) << result.run.err;
  }
  if (c.converted) {
    EXPECT_EQ(result.screen.rows[2], "Processing file : " + name + ".ZIP") << result.ScreenText();
    EXPECT_EQ(result.screen.rows[21], "The file \"C_" + name + ".ZIP\" is now converted to Chorix format.");
  } else {
    testutil::ExpectScreen(result.screen, MessageScreen("ERROR: File not found! (" + name + ".ZIP)"), 1, 10);
  }
  EXPECT_EQ(box.Entries(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabimprtArchiveName,
    testing::Values(
        NameCase{"LowerCaseWithZip", "A-CLASS.ZIP", "a-class.zip", "A-CLASS", true, {"A-CLASS.ZIP", "c_A-CLASS.zip"}},
        // The run opens X.ZIP.zip, but the unpacker is handed X.ZIP, which has an
        // extension of its own and does not exist: nothing is packed.
        NameCase{"ZipTwice", "X.ZIP.zip", "x.zip.zip", "X.ZIP", true, {"X.ZIP.zip"}},
        NameCase{"ZipInsideTheName", "MYPER.zip", "my.zipper", "MYPER", true, {"MYPER.zip", "c_MYPER.zip"}},
        NameCase{"SixteenCharacters", "VERYLONGNAME.ZIP", "VERYLONGNAME.ZIP", "VERYLONGNAME.ZI", false,
                 {"VERYLONGNAME.ZIP"}},
        NameCase{"Missing", "OTHER.ZIP", "a-class", "A-CLASS", false, {"OTHER.ZIP"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The space test compares 64-bit figures: an archive of which four times the size
// exceeds the free space is refused even where 32-bit products would wrap.
TEST(TabimprtFailure, RefusesAnArchiveWhenFourTimesItIsNotFree) {
  ImportSandbox box;
  struct statvfs fs_info{};
  ASSERT_EQ(statvfs(box.dir().c_str(), &fs_info), 0);
  const std::uint64_t free_bytes = std::uint64_t{fs_info.f_bavail} * fs_info.f_frsize;
  // A whole number of GiB above a quarter of the free space: 4 x size is a multiple of
  // 4 GiB, which a 32-bit product would take for 0.
  const std::uint64_t gib = std::uint64_t{1} << 30;
  const std::uint64_t size = (free_bytes / 4 / gib + 1) * gib;
  {
    std::FILE* f = std::fopen((box / "HUGE.ZIP").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ASSERT_EQ(truncate((box / "HUGE.ZIP").c_str(), static_cast<off_t>(size)), 0);  // sparse: no blocks used

  auto result = box.Run({"huge"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err, "tabimprt: C_HUGE.ZIP not made: not enough free disk space for HUGE.ZIP\n");
  testutil::ExpectScreen(result.screen, MessageScreen("ERROR: Not enough free disk space to unzip the file!"), 1,
                         10);
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"HUGE.ZIP"});
}

// An archive of 0 bytes passes the space test; the unpacker cannot read it, so no
// import archive is made.
TEST(TabimprtFailure, EmptyArchivePassesTheSpaceTest) {
  ImportSandbox box;
  testutil::WriteFile(box / "EMPTY.ZIP", "");
  auto result = box.Run({"empty"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_EMPTY.ZIP not made: unpacking the group archives: PKUNZIP: (E11) Error! can't open "
            "EMPTY.ZIP: Not a zip archive\n");
  EXPECT_EQ(result.screen.rows[2], "Processing file : EMPTY.ZIP") << result.ScreenText();
  EXPECT_EQ(result.screen.rows[21], "The file \"C_EMPTY.ZIP\" is now converted to Chorix format.");
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"EMPTY.ZIP"});
}

// Existing work directories are used as they are: files in "$" are deleted, files in
// "$\b" go into the first group's archive as they lie.
TEST(TabimprtFailure, UsesExistingWorkDirectories) {
  ImportSandbox box;
  fs::create_directories(box / "$" / "b");
  testutil::WriteFile(box / "$" / "OLD.ZIP", "left by an earlier run");
  testutil::WriteFile(box / "$" / "b" / "STRAY.CRD", "!stray\r\n");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");

  auto result = box.Run({"a-class"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "c_A-CLASS.zip"}));
  testutil::TempDir scratch;
  const auto groups = testutil::ReadImportArchive(box / "c_A-CLASS.zip", scratch.path());
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].entries.size(), 2u);
  EXPECT_EQ(groups[0].entries[0].name, "SONG.CRD");
  EXPECT_EQ(groups[0].entries[0].data, testutil::ImportEntry("!BAND", "@tab: SONG", {"G C D"}));
  EXPECT_EQ(groups[0].entries[1].name, "STRAY.CRD");
  EXPECT_EQ(groups[0].entries[1].data, "!stray\r\n");
}

// A plain file named "conv" can be neither entered nor created: the run-time error
// report, and the work directories made so far stay.
TEST(TabimprtFailure, PlainFileNamedConvEndsTheProgram) {
  ImportSandbox box;
  testutil::WriteFile(box / "conv", "in the way");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  auto result = box.Run({"a-class", "b"});
  EXPECT_EQ(result.run.exit_code, 5);
  EXPECT_TRUE(result.run.out.starts_with("Runtime error 005 at ")) << result.run.out;
  EXPECT_TRUE(result.run.out.ends_with("conv.\r\n")) << result.run.out;
  testutil::ExpectScreen(result.screen, testutil::BannerRows(), 1, 8);
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"$", "A-CLASS.ZIP", "B.ZIP", "conv"}));
  EXPECT_TRUE(fs::is_directory(box / "$" / "b"));
}

// Without a working command interpreter no listing is written, and opening it fails;
// the report names the interpreter that could not be run, then the listing.
TEST(TabimprtFailure, MissingCommandInterpreterEndsAtTheGroupListing) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  const std::string comspec = (box.dir() / "nothing").string();
  auto result = box.Run({"a-class"}, {{"COMSPEC", comspec}});
  EXPECT_EQ(result.run.exit_code, 2);
  EXPECT_TRUE(result.run.out.starts_with("Runtime error 002 at ")) << result.run.out;
  EXPECT_NE(result.run.out.find("A-CLASS.tx$"), std::string::npos) << result.run.out;
  EXPECT_EQ(result.run.out,
            "Runtime error 002 at ConvertArchive, run the command interpreter " + comspec + ", open A-CLASS.tx$.\r\n");
  auto rows = testutil::BannerRows();
  rows.push_back("Processing file : A-CLASS.ZIP");
  testutil::ExpectScreen(result.screen, rows, 1, 25);
}

// A listing deletion that fails stays pending: both closing messages stand, then the
// report ends the program before the next archive. Here the listings lie in "$", which
// the run itself removes.
TEST(TabimprtFailure, FailedListingDeletionEndsTheProgramAfterTheClosingLines) {
  ImportSandbox box;
  fs::create_directory(box / "$");
  testutil::WriteSmallOlgaArchive(box / "$" / "X.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  auto result = box.Run({"$\\x", "b"});
  EXPECT_EQ(result.run.exit_code, 3) << result.run.out;
  EXPECT_TRUE(result.run.out.starts_with("Runtime error 003 at ")) << result.run.out;
  EXPECT_NE(result.run.out.find("$\\X.tx$"), std::string::npos) << result.run.out;
  // Four scrolls: the final empty line was not written.
  EXPECT_EQ(result.screen.rows[22], "The file \"C_$\\X.ZIP\" is now converted to Chorix format.")
      << result.ScreenText();
  EXPECT_EQ(result.screen.rows[23], "Copy/Upload this file to CHORIX\\IMPORT directory to import.");
  EXPECT_EQ(result.screen.row, 25);
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"B.ZIP"}));
}

// The duplicate rule's deletion is not examined where it happens. Here the earlier file
// of the pair could not be opened: an unpacker (a wrapper around ours) lists a file
// that it did not leave. The notice is not written and the program ends with the
// report.
TEST(TabimprtFailure, FailedDuplicateDeletionEndsTheProgram) {
  ImportSandbox box;
  testutil::TempDir fake;
  testutil::WriteFile(fake / "pkunzip", "#!/bin/sh\n'" + (testutil::BinDir() / "pkunzip").string() +
                                            "' \"$@\"\nstatus=$?\n/bin/rm -f '$/b/SONG.CRD'\nexit $status\n");
  fs::permissions(fake / "pkunzip", fs::perms::owner_all);
  testutil::WriteOlgaArchive(box / "CUT.ZIP", {{"CUT.ZIP",
                                                {{"SONG.CRD", "first\r\n"},
                                                 {"SONG.TAB", "second\r\n"},
                                                 {"LATER.CRD", "never reached\r\n"}}}});
  auto result = box.Run({"cut"}, {{"PATH", fake.path().string() + ":" + testutil::BinDir().string()}});
  EXPECT_EQ(result.run.exit_code, 2) << result.run.out;
  EXPECT_EQ(result.run.out, "Runtime error 002 at ConvertTablatures, delete SONG.CRD  .\r\n");
  EXPECT_EQ(result.screen.rows[9], "Processing -=> Cut") << result.ScreenText();
  EXPECT_EQ(result.screen.rows[11], "@tab: Song") << result.ScreenText();
  EXPECT_EQ(result.screen.rows[12], "") << result.ScreenText();
  // Nothing is cleaned up: the entry lies converted in "$\b", the later file untouched.
  const fs::path b = box / "$" / "b";
  EXPECT_EQ(testutil::ReadFile(b / "SONG.TAB"), testutil::ImportEntry("!CUT", "@tab: SONG", {"second"}));
  EXPECT_EQ(testutil::ReadFile(b / "LATER.CRD"), "never reached\r\n");
  EXPECT_TRUE(fs::exists(box / "CUT.tx$"));
  EXPECT_TRUE(fs::exists(box / "conv"));
}

}  // namespace
