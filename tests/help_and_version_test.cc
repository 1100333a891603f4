// --help (or -h) and --version as the only argument of each program: the usage or the
// version on standard output, exit 0, and nothing else done (no screen, no files, no log).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/test_util.h"

using common::kPackageVersion;

namespace {

namespace fs = std::filesystem;
using testutil::RunResult;

// The program's name in the build tree, and the one it is installed and known under.
struct Program {
  std::string built;
  std::string installed;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.built; }

class HelpAndVersion : public testing::TestWithParam<Program> {
 protected:
  const std::string& Name() const { return GetParam().installed; }
  // The program run in an empty directory, with a screen log that must not appear.
  RunResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(testutil::BinDir() / GetParam().built).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testutil::RunOptions options;
    options.cwd = dir_.path();
    options.env = {{"CHORIX_SCREEN_LOG", (log_dir_ / "screen.log").string()}};
    return testutil::Run(argv, options);
  }
  void ExpectNothingDone() {
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_FALSE(fs::exists(log_dir_ / "screen.log"));
  }

  testutil::TempDir dir_, log_dir_;
};

TEST_P(HelpAndVersion, HelpPrintsAShortUsage) {
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(Run({"-h"}).out, help.out) << "-h is --help";
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: " + Name())) << help.out;
  EXPECT_TRUE(help.out.ends_with("See " + Name() + "(1).\n")) << help.out;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  ExpectNothingDone();
}

TEST_P(HelpAndVersion, VersionPrintsThePackageVersion) {
  EXPECT_EQ(kPackageVersion, CHORIX_PROJECT_VERSION) << "common/version.h and the CMake project disagree";
  RunResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, Name() + " (Chorix tools) " + std::string(kPackageVersion) + "\n");
  ExpectNothingDone();
}

// Only as the only argument: with another one beside it the program goes its usual way.
TEST_P(HelpAndVersion, OtherwiseTheArgumentsAreTheProgramsOwn) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help", "x"}, std::vector<std::string>{"x", "--version"},
        std::vector<std::string>{"-h", "x"}}) {
    RunResult run = Run(arguments);
    EXPECT_EQ(run.out.find("See " + Name() + "(1)."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("(Chorix tools)"), std::string::npos) << run.out;
  }
}

// A usage that cannot be written is a failure, as for any tool.
TEST_P(HelpAndVersion, AnOutputThatCannotBeWrittenFails) {
  RunResult full =
      testutil::Run({"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", (testutil::BinDir() / GetParam().built).string()});
  EXPECT_EQ(full.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpAndVersion,
                         testing::Values(Program{"tabimprt", "tabimprt"}, Program{"upgrade", "chorix-upgrade"},
                                         Program{"doscmd", "doscmd"}, Program{"pkunzip", "pkunzip"},
                                         Program{"pkzip", "pkzip"}),
                         [](const auto& info) { return info.param.built; });

}  // namespace
