// The manual pages: each program has one in man/, groff and mandoc read it without a
// warning, it has the sections a reader looks for, and the pages name each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/test_util.h"

using common::kPackageVersion;

namespace {

namespace fs = std::filesystem;

struct ManCase {
  std::string program;
  std::vector<std::string> words;  // what the rendered page must mention
};
// googletest finds this by argument-dependent lookup and prints the program's name for a
// parameter; without it a failure would show the struct's raw bytes.
void PrintTo(const ManCase& c, std::ostream* os) { *os << c.program; }

class ManPage : public testing::TestWithParam<ManCase> {
 protected:
  fs::path Page() const { return fs::path(CHORIX_SOURCE_DIR) / "man" / (GetParam().program + ".1"); }
};

TEST_P(ManPage, IsReadWithoutWarnings) {
  ASSERT_TRUE(fs::exists(Page()));
  // -ww turns on groff's warnings and -z drops the formatted page, so only diagnostics are left. A
  // warning need not change the exit status, hence the separate check that standard error is
  // empty.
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
  for (const char* option : {"-h", "--help", "--version"}) EXPECT_NE(page.out.find(option), std::string::npos) << option;
  // Words as the text has them, whatever blanks justification put between them.
  std::string text;
  for (char c : page.out)
    if (!(c == ' ' && !text.empty() && text.back() == ' ')) text += c;
  for (const std::string& word : GetParam().words) EXPECT_NE(text.find(word), std::string::npos) << word;
  EXPECT_NE(page.out.find("Chorix tools " + std::string(kPackageVersion)), std::string::npos) << "the version";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManPage,
    testing::Values(ManCase{"tabimprt", {"ENVIRONMENT", "COMSPEC", "PATH", "CHORIX_SCREEN_LOG", "'*.zip'", "75", "ls c_*.zip",
                                     "/usr/libexec/chorix-tools/"}},
                    ManCase{"chorix-upgrade", {"ENVIRONMENT", "CHORIX_SCREEN_LOG", "version", "cp -a version DATA BACKUP/"}},
                    ManCase{"doscmd", {"ENVIRONMENT", "PATH", "NUL"}},
                    ManCase{"pkunzip", {"Searching ZIP:"}},
                    ManCase{"pkzip", {"Nothing to do!"}},
                    ManCase{"chorixdb", {"--json", "--quiet", "--sizes", "SHA256SUMS", "upgrade.$$$", "bash"}}),
    [](const auto& info) {
      std::string name = info.param.program;
      std::erase(name, '-');  // a test name holds letters, digits and '_' only
      return name;
    });

std::vector<fs::path> EveryPage() {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(fs::path(CHORIX_SOURCE_DIR) / "man")) pages.push_back(entry.path());
  return pages;
}

// mandoc is stricter than groff: over-long input lines and dates it cannot read too.
TEST(ManPages, MandocFindsNothingToSayEvenOfStyle) {
  for (const fs::path& page : EveryPage()) {
    auto lint = testutil::Run({"mandoc", "-T", "lint", "-W", "style", page.string()});
    EXPECT_EQ(lint.exit_code, 0) << page;
    EXPECT_EQ(lint.out + lint.err, "") << page;
  }
}

// The pages of ours that a page's SEE ALSO names (".BR name (1)" lines).
std::set<std::string> SeeAlso(const fs::path& page) {
  std::ifstream in(page);
  std::set<std::string> names;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) in_section = line == ".SH SEE ALSO";
    if (!in_section || !line.starts_with(".BR ")) continue;
    std::string name = line.substr(4, line.find(' ', 4) - 4);
    for (std::size_t at; (at = name.find("\\-")) != std::string::npos;) name.replace(at, 2, "-");
    if (fs::exists(page.parent_path() / (name + ".1"))) names.insert(name);
  }
  return names;
}

// Every page that names another of ours is named by it, and the three programs a user
// runs by name name one another.
TEST(ManPages, SeeAlsoGoesBothWays) {
  std::map<std::string, std::set<std::string>> named;
  for (const fs::path& page : EveryPage()) named[page.stem().string()] = SeeAlso(page);
  for (const auto& [page, others] : named) {
    for (const std::string& other : others) EXPECT_TRUE(named[other].contains(page)) << other << " lacks " << page;
  }
  for (const char* page : {"tabimprt", "chorix-upgrade", "chorixdb"}) {
    for (const char* other : {"tabimprt", "chorix-upgrade", "chorixdb"}) {
      if (std::string(page) != other) {
        EXPECT_TRUE(named[page].contains(other)) << page << " lacks " << other;
      }
    }
  }
}

}  // namespace
