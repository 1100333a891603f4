// `cmake --install` as a user runs it: the programs and every manual page land under
// the prefix, and the installed tabimprt converts an archive with nothing set but PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsTheProgramsAndManualPagesUnderThePrefixAndTheyWorkWithoutSetup) {
  testutil::TempDir prefix;
  auto install = testutil::Run({CHORIX_CMAKE, "--install", CHORIX_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

  const std::set<std::string> bin = testutil::Tree(prefix / "bin");
  for (const char* program : {"tabimprt", "upgrade", "doscmd", "pkunzip", "pkzip"}) {
    EXPECT_TRUE(bin.contains(program)) << program;
  }
  const std::set<std::string> pages = testutil::Tree(prefix / "share" / "man" / "man1");
  for (const auto& page : fs::directory_iterator(fs::path(CHORIX_SOURCE_DIR) / "man")) {
    EXPECT_TRUE(pages.contains(page.path().filename().string())) << page.path();
  }
  EXPECT_EQ(testutil::ReadFile(prefix / "share" / "bash-completion" / "completions" / "chorixdb"),
            testutil::ReadFile(fs::path(CHORIX_SOURCE_DIR) / "dbtool" / "chorixdb.bash"));

  // From an empty directory of archives, with the prefix first on the system's PATH
  // and no COMSPEC.
  testutil::TempDir work;
  testutil::WriteSmallOlgaArchive(work / "A-CLASS.ZIP");
  testutil::RunOptions options;
  options.cwd = work.path();
  options.env = {{"PATH", (prefix / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"}};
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
