// Two tabimprt runs started at once in one directory, at many offsets: the one that
// comes second finds the directory held, says so and ends with 1 without touching
// anything, and the directory holds exactly what one clean run leaves.
#include <gtest/gtest.h>
#include <signal.h>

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

// A run killed outright (kill -9) while an archiver it started is still at work: the
// archiver holds the directory on, so a next run there is refused until it has ended,
// instead of emptying the work directories under it and packing what it leaves; once
// it has ended, the next run is clean. (The archiver here waits 2 s before it starts.)
TEST(TabimprtConcurrency, AnArchiverThatOutlivesAKilledRunKeepsTheDirectoryHeld) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "MANY.ZIP", testutil::ManyGroups(2, kSongs));
  testutil::TempDir slow;
  const std::filesystem::path started = slow / "started";
  testutil::WriteFile(slow / "pkunzip", "#!/bin/sh\n: >'" + started.string() + "'\n/bin/sleep 2\nexec '" +
                                            (testutil::BinDir() / "pkunzip").string() + "' \"$@\"\n");
  std::filesystem::permissions(slow / "pkunzip", std::filesystem::perms::owner_all);
  testutil::ChildProcess killed = box.Start({"many"}, {{"PATH", slow.path().string() + ":" + testutil::BinDir().string()}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(started)) << "the archiver never started";
  ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
  killed.Wait();

  const testutil::RunResult refused = box.Run({"many"}).run;
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_EQ(refused.err, kRefusal);
  // The archiver ends by itself (its group archive's listing written); then the lock is free.
  while (testutil::Run({"flock", "-n", box.dir().string(), "true"}).exit_code != 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const testutil::RunResult next = box.Run({"many"}).run;
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{"MANY.ZIP", "c_MANY.zip"}));
  EXPECT_EQ(testutil::ReadImportEntries(box / "c_MANY.zip"), testutil::ManyGroupsImport(2, kSongs));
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
