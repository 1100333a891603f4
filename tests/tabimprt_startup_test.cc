// tabimprt's start-up and command line, end to end: the archiver check, COMSPEC, the
// wildcard mode and the argument mode.
#include <gtest/gtest.h>

#include <cstddef>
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

// The screen after a run on WriteSmallArchive's archive.
std::vector<std::string> ClosingScreen(const std::string& name) {
  return testutil::ClosingScreen(name, "Band", {"@tab: Song"});
}

TEST(TabimprtStartup, NoArgumentShowsBannerAndUsage) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  auto result = box.Run({});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  std::vector<std::string> rows = testutil::BannerRows();
  for (const auto& row : testutil::UsageRows()) rows.push_back(row);
  testutil::ExpectScreen(result.screen, rows, 1, 23);
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"A-CLASS.ZIP"});
}

// Each case puts only some archivers (and maybe a directory named like one) on PATH.
struct MissingCase {
  const char* label;
  std::vector<std::string> tools;        // copied into the PATH directory
  std::vector<std::string> fake_dirs;    // directories made there
  std::vector<std::string> messages;
  std::string missing;                   // as standard error names them
};
// Test names show the label, not the bytes of the case.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.label; }

class TabimprtMissingArchiver : public testing::TestWithParam<MissingCase> {};

TEST_P(TabimprtMissingArchiver, ShowsOneBannerAndFailsWithoutConverting) {
  const MissingCase& c = GetParam();
  ImportSandbox box;
  testutil::TempDir tools;
  for (const auto& tool : c.tools) fs::copy_file(testutil::BinDir() / tool, tools / tool);
  for (const auto& dir : c.fake_dirs) fs::create_directory(tools / dir);
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");

  auto result = box.Run({"a-class"}, {{"PATH", tools.path().string()}});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err, "tabimprt: " + c.missing + " not found in the current directory or along PATH (" +
                                tools.path().string() + ")\n");
  std::vector<std::string> rows = testutil::BannerRows();
  rows.push_back("");
  for (const auto& m : c.messages) rows.push_back(m);
  rows.push_back("");
  testutil::ExpectScreen(result.screen, rows, 1, static_cast<int>(rows.size()) + 1);
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"A-CLASS.ZIP"});
}

const char kNoUnzip[] = "ERROR: PKUNZIP.EXE not found in PATH statement!";
const char kNoZip[] = "ERROR: PKZIP.EXE not found in PATH statement!";

INSTANTIATE_TEST_SUITE_P(
    Cases, TabimprtMissingArchiver,
    testing::Values(MissingCase{"Both", {"doscmd"}, {}, {kNoUnzip, kNoZip}, "PKUNZIP.EXE and PKZIP.EXE"},
                    MissingCase{"OnlyPkzip", {"doscmd", "pkunzip"}, {}, {kNoZip}, "PKZIP.EXE"},
                    MissingCase{"OnlyPkunzip", {"doscmd", "pkzip"}, {}, {kNoUnzip}, "PKUNZIP.EXE"},
                    MissingCase{"DirectoryNamedLikeIt", {"doscmd", "pkzip"}, {"PKUNZIP.EXE"}, {kNoUnzip}, "PKUNZIP.EXE"}),
    [](const auto& info) { return std::string(info.param.label); });

// A PATH entry naming the archivers in upper-case DOS form counts as well.
TEST(TabimprtStartup, FindsArchiversAlongALaterPathEntry) {
  ImportSandbox box;
  testutil::TempDir empty;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  auto result = box.Run({"A-CLASS"}, {{"PATH", empty.path().string() + ";" + testutil::BinDir().string()}});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  testutil::ExpectScreen(result.screen, ClosingScreen("A-CLASS"), 1, 25);
  EXPECT_TRUE(fs::exists(box / "c_A-CLASS.zip"));
}

// Only the first 75 characters of COMSPEC name the interpreter: a value of 80 whose
// first 75 name doscmd still runs the commands.
TEST(TabimprtStartup, ComspecIsCutTo75Characters) {
  ImportSandbox box;
  testutil::TempDir holder;
  const std::size_t room = 75 - holder.path().string().size() - 3;  // for "/", "/d"
  ASSERT_GT(room, 0u);
  const fs::path dir = holder / std::string(room, 'x');
  fs::create_directory(dir);
  fs::create_symlink(fs::absolute(testutil::BinDir() / "doscmd"), dir / "d");
  const std::string comspec = (dir / "d").string();
  ASSERT_EQ(comspec.size(), 75u);
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");

  auto result = box.Run({"a-class"}, {{"COMSPEC", comspec + "XXXXX"}});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  testutil::ExpectScreen(result.screen, ClosingScreen("A-CLASS"), 1, 25);
  EXPECT_TRUE(fs::exists(box / "c_A-CLASS.zip"));
}

// With COMSPEC unset the interpreter is the doscmd beside the program itself (a copy
// here, so that "beside" means its own directory, not the build's); with none there the
// report names the one that was looked for.
TEST(TabimprtStartup, WithoutComspecTheDoscmdBesideTheProgramRuns) {
  ImportSandbox box;
  testutil::TempDir programs;
  fs::copy_file(testutil::BinDir() / "tabimprt", programs / "tabimprt");
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::RunOptions options;
  options.cwd = box.dir();
  options.env = {{"PATH", testutil::BinDir().string()}};
  options.unset_env = {"COMSPEC"};
  const std::string tabimprt = (programs / "tabimprt").string();

  auto alone = testutil::Run({tabimprt, "a-class"}, options);
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_EQ(alone.out, "Runtime error 002 at ConvertArchive, run the command interpreter " +
                           (programs / "doscmd").string() + ", open A-CLASS.tx$.\r\n");

  fs::create_symlink(testutil::BinDir() / "doscmd", programs / "doscmd");
  fs::remove_all(box / "$");
  fs::remove_all(box / "conv");
  auto beside = testutil::Run({tabimprt, "a-class"}, options);
  EXPECT_EQ(beside.exit_code, 0) << beside.out << beside.err;
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "c_A-CLASS.zip"}));
}

// An installed copy: tabimprt in PREFIX/bin, its helpers in PREFIX/libexec/chorix-tools.
// With COMSPEC unset and none of them along PATH it runs the ones there; an archiver
// along PATH still comes first; and when one is missing from both, standard error says
// where it was looked for.
TEST(TabimprtStartup, AnInstalledCopyFindsItsHelpersInLibexec) {
  ImportSandbox box;
  testutil::TempDir prefix, elsewhere;
  const fs::path helpers = prefix / "libexec" / "chorix-tools";
  fs::create_directories(helpers);
  fs::create_directory(prefix / "bin");
  fs::copy_file(testutil::BinDir() / "tabimprt", prefix / "bin" / "tabimprt");  // a link would lead back to build/bin
  for (const char* helper : {"doscmd", "pkunzip", "pkzip"}) fs::create_symlink(testutil::BinDir() / helper, helpers / helper);
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::RunOptions options;
  options.cwd = box.dir();
  options.env = {{"PATH", elsewhere.path().string()}};
  options.unset_env = {"COMSPEC", "CHORIX_SCREEN_LOG"};
  const std::vector<std::string> argv{(prefix / "bin" / "tabimprt").string(), "a-class"};

  auto installed = testutil::Run(argv, options);
  EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "c_A-CLASS.zip"}));

  // A pkzip along PATH that notes each run and hands it on.
  testutil::WriteFile(elsewhere / "pkzip", "#!/bin/sh\necho run >>" + (elsewhere / "runs").string() + "\nexec " +
                                               (helpers / "pkzip").string() + " \"$@\"\n");
  fs::permissions(elsewhere / "pkzip", fs::perms::owner_all);
  auto along_path = testutil::Run(argv, options);
  EXPECT_EQ(along_path.exit_code, 0) << along_path.out << along_path.err;
  EXPECT_EQ(testutil::ReadFile(elsewhere / "runs"), "run\nrun\n");  // the group, then the import archive

  fs::remove(elsewhere / "pkzip");
  fs::remove(helpers / "pkzip");
  auto missing = testutil::Run(argv, options);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "tabimprt: PKZIP.EXE not found in the current directory or along PATH (" +
                             elsewhere.path().string() + ":" + helpers.string() + ")\n");
}

// "*" and "*.ZIP" in any case select the wildcard mode, and later arguments are ignored
// (a run for "missing" would end on its not-found message).
// Every ordinary *.ZIP is converted in name order except the C_ ones; the outputs that
// the runs create beside the search are not picked up.
class TabimprtWildcard : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TabimprtWildcard, ConvertsEveryZipButTheImportArchives) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "c-class.zip");
  testutil::WriteSmallOlgaArchive(box / "A_B.ZIP");
  testutil::WriteFile(box / "C_A-CLAS.ZIP", "left alone");
  fs::create_directory(box / "DIR.ZIP");

  auto result = box.Run(GetParam());
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  // Name order: A-CLASS, A_B, C-CLASS; the last run's closing lines stand.
  testutil::ExpectScreen(result.screen, ClosingScreen("C-CLASS"), 1, 25);
  // pkzip creates the outputs under the names of the commands, "c_<NAME>.zip".
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "A_B.ZIP", "C_A-CLAS.ZIP", "DIR.ZIP",
                                                     "c-class.zip", "c_A-CLASS.zip", "c_A_B.zip",
                                                     "c_C-CLASS.zip"}));
  EXPECT_EQ(testutil::ReadFile(box / "C_A-CLAS.ZIP"), "left alone");
}

INSTANTIATE_TEST_SUITE_P(Modes, TabimprtWildcard,
                         testing::Values(std::vector<std::string>{"*"}, std::vector<std::string>{"*.zip"},
                                         std::vector<std::string>{"*.ZiP", "missing"}));

TEST(TabimprtStartup, WildcardModeWithoutArchivesLeavesTheClearedScreen) {
  ImportSandbox box;
  testutil::WriteFile(box / "C_OLD.ZIP", "an earlier output");
  auto result = box.Run({"*"});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  testutil::ExpectScreen(result.screen, {}, 1, 1);
  EXPECT_EQ(box.Entries(), std::vector<std::string>{"C_OLD.ZIP"});
}

// In the argument mode a later "*" is an archive name like any other.
TEST(TabimprtStartup, StarAfterAFirstNameIsAnArchiveName) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  auto result = box.Run({"a-class", "*"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err, "tabimprt: C_*.ZIP not made: *.ZIP not found\n");
  std::vector<std::string> rows = testutil::BannerRows();
  rows.push_back("ERROR: File not found! (*.ZIP)");
  rows.push_back("");
  testutil::ExpectScreen(result.screen, rows, 1, 10);
  EXPECT_TRUE(fs::exists(box / "c_A-CLASS.zip"));
}

// The host passes any number of arguments: the 256th is handled like the first.
TEST(TabimprtStartup, HandlesMoreThan255Arguments) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  std::vector<std::string> arguments(255, "none");
  arguments.push_back("a-class");
  auto result = box.Run(arguments);
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  std::string not_found;
  for (int i = 0; i < 255; ++i) not_found += "tabimprt: C_NONE.ZIP not made: NONE.ZIP not found\n";
  EXPECT_EQ(result.run.err, not_found);
  testutil::ExpectScreen(result.screen, ClosingScreen("A-CLASS"), 1, 25);
  EXPECT_TRUE(fs::exists(box / "c_A-CLASS.zip"));
}

}  // namespace
