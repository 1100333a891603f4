// upgrade from its start up to its first step: the banner and the two questions, the
// answers that end it, the version file's first line, and the outcome lines for scripts.
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/database_builder.h"
#include "tests/test_util.h"
#include "tests/upgrade_support.h"

namespace testutil::upgrade {
namespace {

const std::vector<std::string> kAdvice = {
    "I suggest you to make a backup copy of the DATA\\ directory before upgrading.", ""};

std::vector<std::string> Prompts(std::string_view first, std::string_view second) {
  return {kAdvice[0], kAdvice[1], "Have you done it [y/n]? " + std::string(first),
          "Proceed with upgrade [y/N]? " + std::string(second)};
}

TEST(UpgradeStartup, AsksTwoQuestionsUnderTheBanner) {
  Chorix chorix(Fixture("Chorix v1.2\r\n"));
  RunResult run = chorix.Upgrade("yy ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto screens = chorix.Screens();
  ASSERT_GE(screens.size(), 2u);
  std::vector<std::string> first = {kAdvice[0], kAdvice[1], "Have you done it [y/n]?"};
  ExpectScreen(screens[0], first, 25, 6);
  ExpectScreen(screens[1], {kAdvice[0], kAdvice[1], "Have you done it [y/n]? Y", "Proceed with upgrade [y/N]?"}, 29,
               7);
}

// Answers that end the program before the version file is read: the database is not
// touched, and no version file is needed.
TEST(UpgradeStartup, AnswersThatEndTheProgram) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;
    std::size_t key_reads;
  };
  const Case cases[] = {
      {"q", {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N"}, 1},
      {"\x1bOPy", {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N"}, 1},  // F1: 0 and a second code
      {"yn", Prompts("Y", "N"), 2},
      {"Nq", Prompts("N", "N"), 2},
      {"y\r", Prompts("Y", "N"), 2},
      {"y\x1b[Ay", Prompts("Y", "N"), 2},  // cursor up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    FileMap files = Fixture("Chorix v1.2\r\n");
    files.erase("version");
    Chorix chorix(files);
    RunResult run = chorix.Upgrade(c.keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), c.key_reads + 1);
    EXPECT_EQ(screens.back().event, "exit");
    ExpectScreen(screens.back(), c.rows, 1, static_cast<int>(c.rows.size()) + 4);
    EXPECT_TRUE(SameFiles(chorix.Files(), files));
  }
}

TEST(UpgradeStartup, NoAtTheFirstQuestionStillAsksTheSecond) {
  Chorix chorix(Fixture("Chorix v1.2\r\n"));
  FileMap before = chorix.Files();
  RunResult run = chorix.Upgrade("ny ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 4u);
  ExpectScreen(screens[1], {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N", "Proceed with upgrade [y/N]?"}, 29,
               7);
  ExpectStepScreen(screens[2], k12To13Screen);
  ExpectDatabase(before, chorix.Files(), {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail});
}

// A version file that cannot be opened: missing, or a directory of that name.
TEST(UpgradeStartup, VersionFileCannotBeOpened) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "missing");
    FileMap files = Fixture("");
    files.erase("version");
    Chorix chorix(files);
    if (directory) fs::create_directory(chorix.root / "version");
    RunResult run = chorix.Upgrade("yy");
    EXPECT_EQ(run.exit_code, 1) << "no database is a failure";
    EXPECT_EQ(run.err, "no database in " + fs::canonical(chorix.root).string() + "\n");
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), 3u);
    std::vector<std::string> rows = Prompts("Y", "Y");
    for (const char* line : {"ERROR: I can't update Chorix because either:", "",
                             "  - It's your first installation of Chorix.", "  - The \"version\" file is incorrect."})
      rows.push_back(line);
    ExpectScreen(screens.back(), rows, 1, 12);
    EXPECT_TRUE(SameFiles(chorix.Files(), files));
  }
}

TEST(UpgradeStartup, AlreadyUpgraded) {
  FileMap files = Fixture(kFinalVersionFile);
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy");
  EXPECT_EQ(run.exit_code, 0);
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 3u);
  ExpectScreen(screens.back(), {"You've already upgraded to Chorix v1.3 !"}, 1, 6);
  EXPECT_TRUE(SameFiles(chorix.Files(), files));
}

// For scripts (no terminal on standard input): one line on standard error tells each
// outcome, and the status tells success from failure. --yes answers both questions and
// passes every key wait with the screens as they would be; keys given as lines ("yes",
// "y\ny\n") are keys all the same, so the line end answers the second question: N.
TEST(UpgradeStartup, OutcomesForScripts) {
  struct Case {
    std::string version;  // the version file; empty: none
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string line;  // after "<line> " the directory, where it has one
  };
  const Case cases[] = {
      {std::string(kBeta), {"--yes"}, "", 0, "upgraded DIR from beta to 1.3"},
      {"Chorix v1.2", {}, "yy ", 0, "upgraded DIR from 1.2 to 1.3"},
      {"Chorix v1.3", {"--yes"}, "", 0, "already at 1.3"},
      {"Chorix v1.2", {}, "y\ny\n", 0, "declined: nothing changed"},
      {"Chorix v1.2", {}, "n", 0, "declined: nothing changed"},
      {"", {"--yes"}, "", 1, "no database in DIR"},
      {"Chorix v9.9", {"--yes"}, "", 1, "unknown version in DIR: nothing changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + testing::PrintToString(c.keys));
    FileMap files = Fixture(c.version + "\r\n");
    if (c.version.empty()) files.erase("version");
    Chorix chorix(files);
    std::vector<std::string> command = {(BinDir() / "upgrade").string()};
    command.insert(command.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.cwd = chorix.root;
    options.input = c.keys;
    options.env = {{"CHORIX_SCREEN_LOG", chorix.log.string()}};
    RunResult run = testutil::Run(command, options);
    EXPECT_EQ(run.exit_code, c.status) << run.out;
    std::string line = c.line;
    if (auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, fs::canonical(chorix.root).string());
    EXPECT_EQ(run.err, line + "\n");
    if (c.version == kBeta) {
      ExpectDatabase(files, chorix.Files(),
                     {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
      // No key is read: the log holds each screen as it is cleared, then the last one.
      auto screens = ReadScreenLog(chorix.log);
      ASSERT_EQ(screens.size(), 5u);
      ExpectScreen(screens[0], Prompts("Y", "Y"), 1, 8);
      const std::vector<std::string>* steps[] = {&kBetaTo10Screen, &k10To11Screen, &k11To12Screen};
      for (std::size_t i = 0; i < 3; ++i)
        ExpectScreen(screens[i + 1], *steps[i], 22, static_cast<int>(steps[i]->size()) + 3);
      ExpectScreen(screens.back(), k12To13Screen, 1, 15);
    }
  }
}

// Only the first line counts, up to CR, Ctrl-Z or the end of the file; a line feed is
// an ordinary character; the comparison is exact.
TEST(UpgradeStartup, VersionFileFirstLine) {
  struct Case {
    std::string content;
    bool runs_step;
  };
  const Case cases[] = {
      {"Chorix v1.2\r\n", true},          {"Chorix v1.2", true},
      {"Chorix v1.2\rrest\r\nmore", true}, {"Chorix v1.2\x1a" "Chorix", true},
      {"", false},                         {"chorix v1.2\r\n", false},
      {"Chorix v1.2 \r\n", false},         {"Chorix v1.2\nChorix v1.2\n", false},
      {"\r\nChorix v1.2\r\n", false},      {"Chorix v1.4\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    FileMap files = Fixture(c.content);
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy ");
    EXPECT_EQ(run.exit_code, c.runs_step ? 0 : 1) << "a version no step knows is a failure";
    auto screens = chorix.Screens();
    if (c.runs_step) {
      ASSERT_EQ(screens.size(), 4u);
      ExpectStepScreen(screens[2], k12To13Screen);
      ExpectDatabase(files, chorix.Files(), {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail});
    } else {
      ASSERT_EQ(screens.size(), 3u);
      ExpectScreen(screens.back(), Prompts("Y", "Y"), 1, 9);
      EXPECT_TRUE(SameFiles(chorix.Files(), files));
    }
  }
}

}  // namespace
}  // namespace testutil::upgrade
