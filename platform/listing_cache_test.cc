#include "platform/listing_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/letter_case.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

using common::SameIgnoringCase;

namespace dos {
namespace {

namespace fs = std::filesystem;

class ListingCacheTest : public testutil::InTempDir {
 protected:
  // Lookups that read a directory of 100 names until the process holds listings.
  ListingCacheTest() {
    for (int i = 0; i < 100; ++i) MakeFile("budget/f" + std::to_string(i));
    for (std::size_t read = 0; read <= kListingBudget; read += 100) EXPECT_EQ(FirstCaseMatch("budget", "NONE"), "");
  }

  // Runs a shell command in dir as another process, then puts the directory's
  // modification time back to what it was: a change within the same clock tick.
  static void ChangeElsewhere(const std::string& dir, const std::string& command) {
    struct stat before;
    ASSERT_EQ(stat(dir.c_str(), &before), 0);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "@%lld.%09ld", static_cast<long long>(before.st_mtim.tv_sec),
                  before.st_mtim.tv_nsec);
    testutil::RunOptions options;
    options.cwd = dir;
    testutil::RunResult run = testutil::Run({"/bin/sh", "-c", command + " && touch -m -d " + stamp + " ."}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct stat after;
    ASSERT_EQ(stat(dir.c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
};

using Lookups = std::vector<std::pair<const char*, const char*>>;  // DOS name, host path

struct ChangeCase {
  std::vector<const char*> files;
  Lookups before;
  const char* command;  // run by another process between the two sets of lookups
  Lookups after;
};

TEST_F(ListingCacheTest, AnotherProcesssChangeBetweenTwoLookupsIsSeen) {
  const ChangeCase cases[] = {
      {{}, {{"d\\a.txt", "d/a.txt"}}, "touch A.TXT", {{"d\\a.txt", "d/A.TXT"}}},
      {{"A.TXT"}, {{"d\\a.txt", "d/A.TXT"}}, "rm A.TXT", {{"d\\a.txt", "d/a.txt"}}},
      {{"A.TXT"},
       {{"d\\a.txt", "d/A.TXT"}, {"d\\b.txt", "d/b.txt"}},
       "mv A.TXT B.TXT",
       {{"d\\a.txt", "d/a.txt"}, {"d\\b.txt", "d/B.TXT"}}},
      // A name that comes earlier in byte order takes over, and gives way again.
      {{"a.TXT"}, {{"d\\a.txt", "d/a.TXT"}}, "touch A.TXT", {{"d\\a.txt", "d/A.TXT"}}},
      {{"A.TXT", "a.TXT"}, {{"d\\a.txt", "d/A.TXT"}}, "mv A.TXT ../away", {{"d\\a.txt", "d/a.TXT"}}},
      // A subdirectory is a name too, and so is what is inside it once it is there.
      {{}, {{"d\\sub\\x.t", "d/sub/x.t"}}, "mkdir SUB && touch SUB/X.T", {{"d\\sub\\x.t", "d/SUB/X.T"}}},
      // The directory itself replaced by another one of the same name.
      {{"A.TXT"}, {{"d\\a.txt", "d/A.TXT"}}, "cd .. && mv d old && mkdir d && touch d/a.Txt && cd d",
       {{"d\\a.txt", "d/a.Txt"}}},
  };
  int n = 0;
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path dir = "case" + std::to_string(++n);
    fs::create_directories(dir / "d");
    fs::current_path(dir);
    for (const char* file : c.files) MakeFile(fs::path("d") / file);
    for (const auto& [dos_name, host_path] : c.before) EXPECT_EQ(ResolveName(dos_name).path, host_path);
    ChangeElsewhere("d", c.command);
    for (const auto& [dos_name, host_path] : c.after) EXPECT_EQ(ResolveName(dos_name).path, host_path);
    fs::current_path("..");
  }
}

TEST_F(ListingCacheTest, ThisProcesssOwnChangesAreSeen) {
  MakeFile("d/Song.T");
  EXPECT_EQ(ResolveName("d\\SONG.T").path, "d/Song.T");
  ASSERT_EQ(Rename("d\\song.t", "d\\Other.T"), 0);
  EXPECT_EQ(ResolveName("d\\SONG.T").path, "d/SONG.T");
  EXPECT_EQ(ResolveName("d\\other.t").path, "d/Other.T");
  File file;
  ASSERT_EQ(file.Create("d\\temp.$$$"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ResolveName("d\\TEMP.$$$").path, "d/temp.$$$");
  ASSERT_EQ(Erase("d\\OTHER.T"), 0);
  EXPECT_EQ(ResolveName("d\\other.t").path, "d/other.t");
  ASSERT_EQ(MakeDir("d\\Sub"), 0);
  EXPECT_EQ(ResolveName("d\\SUB\\x").path, "d/Sub/x");
  ASSERT_EQ(RemoveDir("d\\sub"), 0);
  EXPECT_EQ(ResolveName("d\\SUB\\x").path, "d/SUB/x");
}

// How many reports the kernel queues for a process before it drops them.
int QueueLength() {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int events = 16384;
  limit >> events;
  return events;
}

// More changes than the kernel queues for this process: the reports that were dropped
// cannot be applied, so the listing is read again.
TEST_F(ListingCacheTest, ChangesBeyondTheQueueAreSeenToo) {
  MakeFile("d/keep");
  EXPECT_EQ(ResolveName("d\\F1").path, "d/F1");
  const std::string count = std::to_string(QueueLength() + 600);
  ChangeElsewhere("d", "seq -f f%g " + count + " | xargs touch && seq -f f%g 2 " + count + " | xargs rm");
  EXPECT_EQ(ResolveName("d\\F1").path, "d/f1");
  EXPECT_EQ(ResolveName("d\\F2").path, "d/F2");
}

TEST_F(ListingCacheTest, HeldAnswersAreThoseOfReadingTheDirectory) {
  for (const char* name : {"MIX.TXT", "Mix.txt", "mix.txt", "mix.txT2", "Other", ".hidden"}) MakeFile(fs::path("d") / name);
  fs::create_directories("d/SUB");
  for (const char* name : {"mix.txt", "MIX.TXT", "mIx.TxT", "MIX.TXT2", "other", "OTHER.", ".HIDDEN", "sub", "nope"}) {
    std::string expected;
    int err = 0;
    for (const std::string& entry : DirectoryNames("d", err))
      if (expected.empty() && SameIgnoringCase(entry, name)) expected = entry;
    EXPECT_EQ(FirstCaseMatch("d", name), expected) << name;
  }
  EXPECT_EQ(FirstCaseMatch("", "BUDGET"), "budget");
  // What is no directory that can be read has no names.
  EXPECT_EQ(FirstCaseMatch("d/Other", "x"), "");
  EXPECT_EQ(FirstCaseMatch("missing", "x"), "");
}

}  // namespace
}  // namespace dos
