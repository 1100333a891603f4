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
// The names a TempFile gets, as made and as a directory search reports them, and names
// that only look like them.
TEST(TempFile, ArchiverTempNamesAreTold) {
  testutil::TempDir dir;
  TempFile made(dir.path().string(), kPackerTempPrefix);
  ASSERT_GE(made.fd(), 0);
  EXPECT_TRUE(IsArchiverTempName(fs::path(made.path()).filename().string()));
  struct Case {
    const char* name;
    bool temp;
  };
  const Case cases[] = {{"zip123-0.tmp", true},   {"unzip77-12.tmp", true}, {"ZIP123-0.TMP", true},
                        {"zip-0.tmp", false},     {"zip123-.tmp", false},   {"zip12a-0.tmp", false},
                        {"zip123-0.tmpx", false}, {"song.tmp", false},      {"azip1-2.tmp", false},
                        {"zip1-2-3.tmp", false}};
  for (const Case& c : cases) EXPECT_EQ(IsArchiverTempName(c.name), c.temp) << c.name;
}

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
