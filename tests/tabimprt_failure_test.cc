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
#include <set>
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

// A user's own directory named as a work directory is never packed or emptied: one that
// holds anything makes the run refuse the archive and leave everything as it was; an
// empty one is used and removed as the run's own.
struct InTheWayCase {
  const char* label;
  std::vector<std::string> directories;  // made before the run
  std::vector<std::string> files;        // written before the run
  const char* refused_for;               // the directory named, or none when it is used
};
void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.label; }

class TabimprtWorkDirectory : public testing::TestWithParam<InTheWayCase> {};

TEST_P(TabimprtWorkDirectory, AUsersOwnIsNeverPackedNorEmptied) {
  const InTheWayCase& c = GetParam();
  ImportSandbox box;
  for (const std::string& dir : c.directories) fs::create_directories(box / dir);
  for (const std::string& file : c.files) testutil::WriteFile(box / file, "the user's " + file + "\r\n");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  const std::set<std::string> before = testutil::Tree(box.dir());

  auto result = box.Run({"a-class", "b"});
  if (c.refused_for == nullptr) {
    ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.run.err;
    EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "B.ZIP", "c_A-CLASS.zip", "c_B.zip"}));
    return;
  }
  const std::string dir = c.refused_for;
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_A-CLASS.ZIP not made: the directory " + dir + " is not the importer's and is not empty\n"
            "tabimprt: C_B.ZIP not made: the directory " + dir + " is not the importer's and is not empty\n");
  testutil::ExpectScreen(result.screen, MessageScreen("ERROR: Directory " + dir + " is not empty! (B.ZIP)"), 1, 10);
  EXPECT_EQ(testutil::Tree(box.dir()), before);
  for (const std::string& file : c.files) EXPECT_EQ(testutil::ReadFile(box / file), "the user's " + file + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabimprtWorkDirectory,
    testing::Values(InTheWayCase{"ConvWithAFile", {"conv"}, {"conv/MINE.ZIP"}, "conv"},
                    InTheWayCase{"DollarWithAFile", {"$"}, {"$/OLD.ZIP"}, "$"},
                    InTheWayCase{"DollarWithAFileInB", {"$/b"}, {"$/b/STRAY.CRD"}, "$"},
                    InTheWayCase{"DollarWithAHiddenFile", {"$"}, {"$/.profile"}, "$"},
                    InTheWayCase{"ConvWithAnEmptyDirectory", {"conv/keep"}, {}, "conv"},
                    InTheWayCase{"EmptyOnes", {"$", "conv"}, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A plain file named "conv" can be neither entered nor created: the run-time error
// report, the archive and the cause on standard error, and the work directories made
// so far are removed again.
TEST(TabimprtFailure, PlainFileNamedConvEndsTheProgram) {
  ImportSandbox box;
  testutil::WriteFile(box / "conv", "in the way");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  auto result = box.Run({"a-class", "b"});
  EXPECT_EQ(result.run.exit_code, 5);
  EXPECT_TRUE(result.run.out.starts_with("Runtime error 005 at ")) << result.run.out;
  EXPECT_TRUE(result.run.out.ends_with("conv.\r\n")) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_A-CLASS.ZIP not made: run-time error 005 (access denied) at ConvertArchive, create "
            "directory conv\n");
  testutil::ExpectScreen(result.screen, testutil::BannerRows(), 1, 8);
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "B.ZIP", "conv"}));
  EXPECT_EQ(testutil::ReadFile(box / "conv"), "in the way");
}

// What the run removes after a run-time error is only what it marked as its own: here
// "$" is a plain file, so the user's empty "conv" was never taken and stays.
TEST(TabimprtFailure, ARunTimeErrorRemovesOnlyTheRunsOwnDirectories) {
  ImportSandbox box;
  testutil::WriteFile(box / "$", "in the way");
  fs::create_directory(box / "conv");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  auto result = box.Run({"a-class"});
  EXPECT_EQ(result.run.exit_code, 5);
  EXPECT_EQ(result.run.out, "Runtime error 005 at ConvertArchive, create directory $.\r\n");
  EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{"$", "A-CLASS.ZIP", "conv"}));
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
// report ends the program before the next archive. Here the import archive's packer (a
// wrapper around ours) makes the group listing read-only, which DOS cannot delete.
TEST(TabimprtFailure, FailedListingDeletionEndsTheProgramAfterTheClosingLines) {
  ImportSandbox box;
  testutil::TempDir fake;
  testutil::WriteFile(fake / "pkzip", "#!/bin/sh\n'" + (testutil::BinDir() / "pkzip").string() +
                                          "' \"$@\"\nstatus=$?\n/bin/chmod a-w '../X.tx$' 2>/dev/null\nexit $status\n");
  fs::permissions(fake / "pkzip", fs::perms::owner_all);
  testutil::WriteSmallOlgaArchive(box / "X.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  auto result = box.Run({"x", "b"}, {{"PATH", fake.path().string() + ":" + testutil::BinDir().string()}});
  EXPECT_EQ(result.run.exit_code, 5) << result.run.out;
  EXPECT_EQ(result.run.out, "Runtime error 005 at ConvertArchive, delete X.tx$.\r\n");
  EXPECT_EQ(result.run.err,
            "tabimprt: C_X.ZIP made, but then run-time error 005 (access denied) at ConvertArchive, delete X.tx$\n");
  // Four scrolls: the final empty line was not written.
  EXPECT_EQ(result.screen.rows[22], "The file \"C_X.ZIP\" is now converted to Chorix format.")
      << result.ScreenText();
  EXPECT_EQ(result.screen.rows[23], "Copy/Upload this file to CHORIX\\IMPORT directory to import.");
  EXPECT_EQ(result.screen.row, 25);
  // What the run made goes: the listings too.
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"B.ZIP", "X.ZIP", "c_X.zip"}));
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
  EXPECT_EQ(result.run.err,
            "tabimprt: C_CUT.ZIP not made: run-time error 002 (file not found) at ConvertTablatures, delete "
            "SONG.CRD  \n");
  // What the run made goes: work directories and listings.
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"CUT.ZIP"});
}

}  // namespace
