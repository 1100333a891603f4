#include "platform/directory_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/in_temp_dir.h"

namespace dos {
namespace {

using DirectoryLockTest = testutil::InTempDir;
using Mode = DirectoryLock::Mode;
using Result = DirectoryLock::Result;

// What another process gets when it asks for the lock in mode while this one holds its.
Result TakenElsewhere(std::string_view name, Mode mode) {
  pid_t pid = fork();
  if (pid == 0) {
    DirectoryLock lock;
    _exit(static_cast<int>(lock.Take(name, mode)));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<Result>(WEXITSTATUS(status));
}

// A table of who holds what and who asks for what; names resolve without regard to case.
TEST_F(DirectoryLockTest, ExclusiveExcludesEveryOtherSharedOnlyExclusive) {
  std::filesystem::create_directory("DATA");
  struct Case {
    Mode held, asked;
    Result result;
  };
  const Case cases[] = {{Mode::kExclusive, Mode::kExclusive, Result::kBusy},
                        {Mode::kExclusive, Mode::kShared, Result::kBusy},
                        {Mode::kShared, Mode::kExclusive, Result::kBusy},
                        {Mode::kShared, Mode::kShared, Result::kTaken}};
  for (const Case& c : cases) {
    DirectoryLock lock;
    ASSERT_EQ(lock.Take("data", c.held), Result::kTaken);
    EXPECT_EQ(TakenElsewhere("DATA", c.asked), c.result);
  }
  EXPECT_EQ(TakenElsewhere("DATA", Mode::kExclusive), Result::kTaken) << "released with its holder";
}

TEST_F(DirectoryLockTest, NoDirectoryIsNothingToHold) {
  MakeFile("FILE", "x");
  DirectoryLock lock;
  EXPECT_EQ(lock.Take("MISSING", Mode::kExclusive), Result::kNoDirectory);
  EXPECT_EQ(lock.Take("FILE", Mode::kExclusive), Result::kNoDirectory);
}

}  // namespace
}  // namespace dos
