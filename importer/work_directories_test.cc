#include "importer/work_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace importer {
namespace {

namespace fs = std::filesystem;
using WorkDirectoriesTest = testutil::InTempDir;

// A marked directory that cannot be removed (here: a subdirectory the run never made
// ours is still in it) keeps its marker, so that a later run may empty it instead of
// refusing it for good as a user's own.
TEST_F(WorkDirectoriesTest, ADirectoryThatCannotBeRemovedStaysMarked) {
  fs::create_directories("$/b");
  MarkWorkDirectory("$");
  MakeFile("$/left.crd", "x");
  RemoveMarkedWorkDirectory("$");
  EXPECT_FALSE(fs::exists("$/left.crd"));
  EXPECT_TRUE(fs::exists("$/.tabimprt"));
  EXPECT_EQ(WorkDirectoryInTheWay(), "") << "still the run's, and empty but for what it may hold";
  fs::remove("$/b");
  RemoveMarkedWorkDirectory("$");
  EXPECT_FALSE(fs::exists("$"));
}

// The listings that a marker names are deleted only when they are plain names in the
// start directory: a marker's word never reaches a file elsewhere.
TEST_F(WorkDirectoriesTest, OnlyPlainListingNamesAreDeleted) {
  fs::create_directories("start/$");
  MakeFile("outside.tx$", "not the run's");
  MakeFile("start/A-CLASS.tx$", "the run's");
  fs::current_path("start");
  MarkWorkDirectory("$", "A-CLASS.tx$\n..\\outside.tx$\n../outside.tx$\n/tmp/x.tx$\n");
  EmptyLeftWorkDirectories();
  EXPECT_FALSE(fs::exists("A-CLASS.tx$"));
  EXPECT_TRUE(fs::exists("../outside.tx$"));
}

}  // namespace
}  // namespace importer
