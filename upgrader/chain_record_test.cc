#include "upgrader/chain_record.h"

#include <unistd.h>

#include <filesystem>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace upgrader {
namespace {

using ChainRecordTest = testutil::InTempDir;

// A record read back gives the point it was left at: work before it is done, work from
// it on is not; the last step's version file removes it.
TEST_F(ChainRecordTest, TakesUpWhereItWasLeft) {
  std::filesystem::create_directory("DATA");
  MakeFile("version", "Chorix v1.3\r\n");
  EXPECT_FALSE(chain::Load());
  chain::Begin(1);
  EXPECT_FALSE(std::filesystem::exists("DATA/upgrade.$$$")) << "created at the first change, not before";
  chain::EnterStep(1);
  chain::Reach(Stage::kNames, 5);
  EXPECT_FALSE(std::filesystem::exists("DATA/newchain.$$$")) << "renamed over the record";
  ASSERT_TRUE(chain::Load());
  EXPECT_EQ(chain::FirstStep(), 1);
  EXPECT_EQ(chain::ResumePoint(), (ChainPoint{1, Stage::kNames, 5}));
  EXPECT_TRUE(chain::Done(Stage::kNames, 4));
  EXPECT_FALSE(chain::Done(Stage::kNames, 5));
  EXPECT_FALSE(chain::Done(Stage::kFinish, 0));
  chain::StepDone();
  chain::EnterStep(2);
  chain::StepDone();
  chain::EnterStep(3);
  EXPECT_EQ(chain::MarkerRecord(7), 7);
  ASSERT_TRUE(chain::Load());
  EXPECT_EQ(chain::ResumePoint(), (ChainPoint{3, Stage::kFinish, 0}));
  EXPECT_EQ(chain::MarkerRecord(8), 7) << "the marker goes over the record kept, not after it";
  chain::StepDone();
  EXPECT_FALSE(chain::Load());
}

// The record that guards the version file exists before it is written, unless there is
// no DATA directory to hold it: then there is no database to guard, and a step goes on
// to fail where it did without a record.
TEST_F(ChainRecordTest, EnsureCreatesTheRecordOnlyBesideADatabase) {
  chain::Begin(2);
  chain::EnterStep(2);
  chain::Ensure();
  EXPECT_FALSE(std::filesystem::exists("DATA"));
  MakeFile("DATA", "a file, not a directory");
  chain::Ensure();
  std::filesystem::remove("DATA");
  std::filesystem::create_directory("DATA");
  chain::Ensure();
  ASSERT_TRUE(chain::Load());
  EXPECT_EQ(chain::ResumePoint(), (ChainPoint{2, Stage::kCompress, 0}));
}

// An empty record is one that a run stopped right after creating: nothing was changed.
// Anything else that is not a chain record stops the program before it touches the
// database.
TEST_F(ChainRecordTest, EmptyIsNoneAndJunkStops) {
  MakeFile("DATA/upgrade.$$$", "");
  EXPECT_FALSE(chain::Load());
  MakeFile("DATA/upgrade.$$$", "not a chain record");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        chain::Load();
        std::_Exit(0);
      },
      testing::ExitedWithCode(100), "Runtime error 100 at UpgradeChain, read DATA.upgrade\\.\\$\\$\\$\\.");
}

}  // namespace
}  // namespace upgrader
