// `cmake --install` as a user runs it: only the programs a user runs by name in bin/,
// tabimprt's helpers in libexec/chorix-tools/, every manual page gzipped, the licence
// and the changelog; and the installed tabimprt converts an archive with nothing set.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsEachFileInItsPlaceAndTabimprtWorksWithoutSetup) {
  testutil::TempDir prefix;
  auto install = testutil::Run({CHORIX_CMAKE, "--install", CHORIX_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

  EXPECT_EQ(testutil::Tree(prefix / "bin"), (std::set<std::string>{"chorix-upgrade", "chorixdb", "tabimprt"}));
  EXPECT_EQ(testutil::Tree(prefix / "libexec" / "chorix-tools"), (std::set<std::string>{"doscmd", "pkunzip", "pkzip"}));
  std::set<std::string> pages;
  for (const auto& page : fs::directory_iterator(fs::path(CHORIX_SOURCE_DIR) / "man")) {
    pages.insert(page.path().filename().string() + ".gz");
  }
  EXPECT_EQ(testutil::ReadFile(prefix / "share" / "bash-completion" / "completions" / "chorixdb"),
            testutil::ReadFile(fs::path(CHORIX_SOURCE_DIR) / "dbtool" / "chorixdb.bash"));
  EXPECT_EQ(testutil::Tree(prefix / "share" / "man" / "man1"), pages);
  EXPECT_EQ(testutil::Tree(prefix / "share" / "doc" / "chorix-tools"),
            (std::set<std::string>{"changelog.gz", "copyright"}));
  auto page = testutil::Run({"gzip", "-dc", (prefix / "share" / "man" / "man1" / "chorix-upgrade.1.gz").string()});
  EXPECT_TRUE(page.out.starts_with(".TH CHORIX-UPGRADE 1 ")) << page.out;

  // Run by its full path from an empty directory of archives, with no COMSPEC and a
  // PATH that holds no program of the package.
  testutil::TempDir work, empty;
  testutil::WriteSmallOlgaArchive(work / "A-CLASS.ZIP");
  testutil::RunOptions options;
  options.cwd = work.path();
  options.env = {{"PATH", empty.path().string()}};
  options.unset_env = {"COMSPEC", "CHORIX_SCREEN_LOG"};
  auto run = testutil::Run({(prefix / "bin" / "tabimprt").string(), "a-class"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out + run.err, "");
  testutil::TempDir scratch;
  const auto groups = testutil::ReadImportArchive(work / "c_A-CLASS.zip", scratch.path());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].archive, "BAND.ZIP");
}

}  // namespace
