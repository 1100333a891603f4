#include "tools/temp_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "tests/test_util.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

TEST(TempFile, IsRemovedUnlessRenamedIntoPlace) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "archive.zip", "old");
  {
    TempFile dropped(dir.path().string(), "zip");
    ASSERT_GE(dropped.fd(), 0);
    EXPECT_EQ(fs::path(dropped.path()).parent_path(), dir.path());
    EXPECT_NE(fs::path(dropped.path()).filename().string()[0], '.') << "visible to a directory search";
    ASSERT_TRUE(WriteAll(dropped.fd(), "half", 4));
  }
  EXPECT_EQ(testutil::Tree(dir.path()), (std::set<std::string>{"archive.zip"}));
  {
    TempFile kept(dir.path().string(), "zip");
    ASSERT_TRUE(WriteAll(kept.fd(), "new", 3));
    ASSERT_TRUE(kept.Close());
    ASSERT_TRUE(kept.RenameTo((dir / "archive.zip").string()));
  }
  EXPECT_EQ(testutil::Tree(dir.path()), (std::set<std::string>{"archive.zip"}));
  EXPECT_EQ(testutil::ReadFile(dir / "archive.zip"), "new");
}

// Each ending signal, in a child of its own (the handlers are per process): the child
// ends by the signal, and its temporary file is gone with it.
TEST(TempFile, AnEndingSignalRemovesItAndEndsTheProgramBySignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    testutil::TempDir dir;
    const pid_t child = fork();
    if (child == 0) {
      TempFile file(dir.path().string(), "zip");
      if (file.fd() < 0 || !WriteAll(file.fd(), "part", 4)) _exit(2);
      raise(signal);
      _exit(3);  // not reached when the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ", exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(testutil::Tree(dir.path()), std::set<std::string>{}) << "signal " << signal;
  }
}

}  // namespace
}  // namespace tools
