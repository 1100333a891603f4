// One upgrade at a time: a second run while one holds the database, or a run while a
// reader holds it, is refused and changes nothing.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/database_builder.h"
#include "tests/test_util.h"
#include "tests/upgrade_support.h"

namespace testutil::upgrade {
namespace {

// One run at a time: while an upgrade holds the database (here waiting at its first key
// wait, deep in its chain), a second one says so on its screen and on standard error,
// ends with 1 and changes nothing; the first then ends as if alone. A reader's shared lock
// (chorixdb's) keeps an upgrade out the same way.
TEST(UpgradeConcurrency, ASecondRunIsRefusedAndTouchesNothing) {
  const FileMap original = Fixture(std::string(kBeta) + "\r\n");
  Chorix chorix(original);
  Session first(chorix);
  first.Press("yy");
  first.WaitForScreens(3);
  const FileMap during = chorix.Files();
  Chorix second_log(original);  // only its screen log is used
  RunOptions options;
  options.cwd = chorix.root;
  options.input = "yy    ";
  options.env = {{"CHORIX_SCREEN_LOG", second_log.log.string()}};
  RunResult second = testutil::Run({(BinDir() / "upgrade").string()}, options);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err,
            "DATA in " + fs::canonical(chorix.root).string() + " is in use by another upgrade or by chorixdb: nothing changed\n");
  auto screens = second_log.Screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.back().rows[7], "DATA\\ is in use by another upgrade or by chorixdb: nothing was changed.");
  EXPECT_TRUE(SameFiles(chorix.Files(), during));
  first.Press("    ");
  EXPECT_EQ(first.Finish(), 0);
  ExpectDatabase(original, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});

  Chorix read(original);
  RunOptions reader;
  reader.cwd = read.root;
  const std::string upgrade = "printf 'yy    ' | " + (BinDir() / "upgrade").string();
  RunResult held = testutil::Run({"flock", "--shared", "--close", "DATA", "sh", "-c", upgrade}, reader);
  EXPECT_EQ(held.exit_code, 1) << held.out;
  EXPECT_TRUE(SameFiles(read.Files(), original));
}

}  // namespace
}  // namespace testutil::upgrade
