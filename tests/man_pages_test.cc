// The manual pages: each program has one in man/, groff reads it without a warning,
// and it has the sections a reader looks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

struct ManCase {
  std::string program;
  std::vector<std::string> words;  // what the rendered page must mention
};
void PrintTo(const ManCase& c, std::ostream* os) { *os << c.program; }

class ManPage : public testing::TestWithParam<ManCase> {
 protected:
  fs::path Page() const { return fs::path(CHORIX_SOURCE_DIR) / "man" / (GetParam().program + ".1"); }
};

TEST_P(ManPage, IsReadWithoutWarnings) {
  ASSERT_TRUE(fs::exists(Page()));
  auto lint = testutil::Run({"groff", "-man", "-Tutf8", "-ww", "-z", Page().string()});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
  EXPECT_EQ(lint.err, "");
}

TEST_P(ManPage, HasTheSectionsAndNamesWhatTheProgramUses) {
  testutil::RunOptions plain;
  plain.env = {{"GROFF_NO_SGR", "1"}};
  auto page = testutil::Run({"groff", "-man", "-Tascii", "-P-bcou", Page().string()}, plain);
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(page.out.find(GetParam().program + " - "), std::string::npos) << "NAME line\n" << page.out;
  for (const char* section : {"SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  for (const char* option : {"--help", "--version"}) EXPECT_NE(page.out.find(option), std::string::npos) << option;
  for (const std::string& word : GetParam().words) EXPECT_NE(page.out.find(word), std::string::npos) << word;
  EXPECT_NE(page.out.find("Chorix tools " + std::string(kPackageVersion)), std::string::npos) << "the version";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManPage,
    testing::Values(ManCase{"tabimprt", {"ENVIRONMENT", "COMSPEC", "PATH", "CHORIX_SCREEN_LOG", "'*.zip'", "75"}},
                    ManCase{"upgrade", {"ENVIRONMENT", "CHORIX_SCREEN_LOG", "version"}},
                    ManCase{"doscmd", {"ENVIRONMENT", "PATH", "NUL"}},
                    ManCase{"pkunzip", {"Searching ZIP:"}},
                    ManCase{"pkzip", {"Nothing to do!"}},
                    ManCase{"chorixdb", {"--json", "--quiet", "--sizes", "SHA256SUMS", "upgrade.$$$", "bash"}}),
    [](const auto& info) { return info.param.program; });

}  // namespace
