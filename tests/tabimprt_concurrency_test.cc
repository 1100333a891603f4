// Two tabimprt runs started at once in one directory, at many offsets: the one that
// comes second finds the directory held, says so and ends with 1 without touching
// anything, and the directory holds exactly what one clean run leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

using testutil::ImportSandbox;

// Long enough (some hundred milliseconds) that every pair overlaps.
constexpr int kGroups = 25;
constexpr int kSongs = 3;
constexpr int kPairs = 60;
constexpr int kMaxOffsetMs = 40;

const char kRefusal[] = "tabimprt: another tabimprt is converting in this directory; nothing done\n";

TEST(TabimprtConcurrency, ASecondRunInTheSameDirectoryIsRefusedAndTouchesNothing) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "MANY.ZIP", testutil::ManyGroups(kGroups, kSongs));
  const auto expected = testutil::ManyGroupsImport(kGroups, kSongs);
  testutil::TempDir logs;
  for (int pair = 0; pair < kPairs; ++pair) {
    const int offset_ms = pair * kMaxOffsetMs / (kPairs - 1);
    SCOPED_TRACE("pair " + std::to_string(pair) + ", second started " + std::to_string(offset_ms) + " ms later");
    testutil::ChildProcess first = box.Start({"many"}, {{"CHORIX_SCREEN_LOG", (logs / "first").string()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms));
    testutil::ChildProcess second = box.Start({"many"}, {{"CHORIX_SCREEN_LOG", (logs / "second").string()}});
    const testutil::RunResult results[] = {first.Wait(), second.Wait()};

    int winners = 0;
    for (const testutil::RunResult& result : results) {
      if (result.exit_code == 0) {
        ++winners;
        EXPECT_EQ(result.err, "");
      } else {
        EXPECT_EQ(result.exit_code, 1) << result.out;
        EXPECT_EQ(result.err, kRefusal);
      }
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{"MANY.ZIP", "c_MANY.zip"}));
    EXPECT_EQ(testutil::ReadImportEntries(box / "c_MANY.zip"), expected);
    std::filesystem::remove(box / "c_MANY.zip");
    if (testing::Test::HasFailure()) break;  // one pair's faults tell it all
  }
}

// The refused run says so on the screen too, below the banner.
TEST(TabimprtConcurrency, TheRefusalIsShownOnTheScreen) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "MANY.ZIP", testutil::ManyGroups(kGroups, kSongs));
  testutil::WriteSmallOlgaArchive(box / "OTHER.ZIP");
  testutil::TempDir logs;
  testutil::ChildProcess first = box.Start({"many"}, {{"CHORIX_SCREEN_LOG", (logs / "first").string()}});
  // Held (stopped) once its work directories are there: the directory is locked.
  ASSERT_TRUE(first.StopWhen([&] { return std::filesystem::exists(box / "conv"); }));
  auto refused = box.Run({"other"});
  first.Resume();
  EXPECT_EQ(first.Wait().exit_code, 0);
  EXPECT_EQ(refused.run.exit_code, 1);
  EXPECT_EQ(refused.run.err, kRefusal);
  auto rows = testutil::BannerRows();
  rows.push_back("ERROR: Another tabimprt is converting in this directory!");
  rows.push_back("");
  testutil::ExpectScreen(refused.screen, rows, 1, 10);
  EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{"MANY.ZIP", "OTHER.ZIP", "c_MANY.zip"}));
}

}  // namespace
