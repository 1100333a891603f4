// upgrade's chains of steps: every stored version taken to 1.3, step by step on screens
// of their own, a large partition, and the bundled sample database.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fix_case.h"
#include "common/short_string.h"
#include "tests/database_builder.h"
#include "tests/test_util.h"
#include "tests/upgrade_support.h"

using common::FixCase;
using common::String255;

namespace testutil::upgrade {
namespace {

// Between the steps: after the first, the texts are compressed, the names follow the
// older rule and the version file already holds the final version; after the second,
// the names follow the current rule.
TEST(UpgradeChain, Version07StepByStep) {
  FileMap files = Fixture("Chorix v0.7\r\n");
  Chorix chorix(files);
  Session session(chorix);
  session.Press("yy");
  auto screens = session.WaitForScreens(3);
  ExpectStepScreen(screens[2], kBetaTo10Screen);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = true, .rename = FixtureRule(&NameCase::basic), .marker = Marker::kNone});
  session.Press(" ");
  screens = session.WaitForScreens(4);
  ExpectStepScreen(screens[3], k10To11Screen);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kNone});
  session.Press(" ");
  screens = session.WaitForScreens(5);
  ExpectStepScreen(screens[4], k11To12Screen);
  session.Press(" ");
  screens = session.WaitForScreens(6);
  ExpectStepScreen(screens[5], k12To13Screen);
  ASSERT_EQ(session.Finish(), 0);
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// Every stored version runs its chain of steps, each on its own screen, and leaves the
// database at 1.3. From 1.0 on the texts are already compressed and stay as they are;
// the marker takes its tail from the last album record that a names pass wrote, else
// from the zero buffer. On the way: a database directory named in another case than
// DATA, and function keys at the key waits, taken whole, so that their second codes do
// not answer the next wait.
TEST(UpgradeChain, EveryStoredVersion) {
  auto lower_data_directory = [](FileMap files) {
    FileMap renamed;
    for (auto& [name, bytes] : files) renamed[name.starts_with("DATA/") ? "data/" + name.substr(5) : name] = bytes;
    return renamed;
  };
  struct Case {
    std::string name;
    FileMap files;
    std::string keys;
    std::vector<const std::vector<std::string>*> steps;
    Expected expected;
  };
  const Case cases[] = {
      {"beta",
       Fixture(std::string(kBeta) + "\r\n"),
       "yy    ",
       {&kBetaTo10Screen, &k10To11Screen, &k11To12Screen, &k12To13Screen},
       {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail}},
      {"1.0",
       lower_data_directory(Fixture("Chorix v1.0\r\n")),
       "yy   ",
       {&k10To11Screen, &k11To12Screen, &k12To13Screen},
       {.compressed = false, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail}},
      {"1.1",
       Fixture("Chorix v1.1\r\n"),
       "yy\x1bOP\x1b[15~",
       {&k11To12Screen, &k12To13Screen},
       {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail}},
      {"1.2",
       Fixture("Chorix v1.2\r\n"),
       "yy\x1b[B",
       {&k12To13Screen},
       {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chorix chorix(c.files);
    RunResult run = chorix.Upgrade(c.keys);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), c.steps.size() + 3);
    for (std::size_t i = 0; i < c.steps.size(); ++i) ExpectStepScreen(screens[2 + i], *c.steps[i]);
    EXPECT_EQ(screens.back().event, "exit");
    ExpectScreen(screens.back(), k12To13Screen, 1, 15);
    ExpectDatabase(c.files, chorix.Files(), c.expected);
  }
}

// Record files of many thousand records and a data file of many song texts go through
// the whole chain as the small ones do.
TEST(UpgradeChain, LargePartition) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition g;
  std::vector<std::string> group_names;  // those that fit a group's name field
  for (const NameCase& name : Names())
    if (name.raw.size() <= kIndexNameMax) group_names.push_back(name.raw);
  for (std::size_t i = 0; i < 4000; ++i) g.groups.push_back(group_names[i % group_names.size()]);
  for (std::size_t i = 0; i < 2000; ++i) g.albums.push_back(Name((i + 3) % Names().size()).raw);
  for (std::uint32_t i = 0; i < 2000; ++i) g.songs.push_back({Name((i + 5) % Names().size()).raw, SongText(i, 300 + i % 700)});
  AddOldPartition(files, 'G', g);
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy    ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// ---------------------------------------------------------------------------------
// The bundled sample

TEST(UpgradeSample, SampleDatabaseUpgradesToCurrent) {
  TempDir temp;
  fs::path root = temp / "chorix";
  RunResult made = testutil::Run({(BinDir() / "make_sample_database").string(), root.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  FileMap before = ReadFiles(root);
  ASSERT_EQ(before.at("version"), std::string(kBeta) + "\r\n");
  RunOptions options;
  options.cwd = root;
  options.input = "yy    ";
  RunResult run = testutil::Run({(BinDir() / "upgrade").string()}, options);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ExpectDatabase(before, ReadFiles(root),
                 {.compressed = true,
                  .rename =
                      [](const std::string& raw) {
                        String255 name(raw);
                        FixCase(name);
                        return name.str();
                      },
                  .marker = Marker::kLastAlbumTail});
}

}  // namespace
}  // namespace testutil::upgrade
