#include "importer/interrupted_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "importer/work_directories.h"
#include "platform/dos_error.h"
#include "platform/test_cwd.h"
#include "tests/host_call_faults.h"

namespace importer {
namespace {

namespace fs = std::filesystem;
using InterruptedRunTest = dos_test::InTempDir;

// A run-time error in a run removes what the run made in its start directory, from
// wherever the run stands then; when the start directory cannot be entered again,
// nothing is removed, least of all the same names where the run stands.
TEST_F(InterruptedRunTest, ARunTimeErrorCleansUpOnlyInTheStartDirectory) {
  for (const bool reentered : {true, false}) {
    SCOPED_TRACE(reentered ? "start directory entered again" : "fchdir fails");
    const fs::path start = fs::absolute(reentered ? "entered" : "not_entered");
    for (const fs::path& dir : {start, start / "deep"}) {
      fs::create_directories(dir / "conv");
      MakeFile(dir / "g.lst");
      fs::current_path(dir);
      MarkWorkDirectory("conv");
    }
    fs::current_path(start);
    EXPECT_EXIT(
        {
          testutil::HostCallFaults faults;
          if (!reentered) faults.FailNth(testutil::HostCall::kFchdir, 1, EACCES);
          BeginRun("g.lst", "t.lst");
          fs::current_path("deep");
          dos::RuntimeError(dos::kWriteFailed, "Test");
        },
        testing::ExitedWithCode(101), "");
    EXPECT_NE(fs::exists(start / "conv"), reentered);
    EXPECT_NE(fs::exists(start / "g.lst"), reentered);
    EXPECT_TRUE(fs::exists(start / "deep/conv/.tabimprt"));
    EXPECT_TRUE(fs::exists(start / "deep/g.lst"));
  }
}

}  // namespace
}  // namespace importer
