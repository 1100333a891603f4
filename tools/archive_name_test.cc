/*
 * Checks how an archive name from a command line becomes the name to open, write or report. Tables
 * pair a given name with the expected one, and a mismatch prints the given name. The reading cases
 * create their files first, in the fixture's directory. ZipFileName looks at the disk too, so its
 * table holds only while no file such as A-CLASS.zip lies in the current directory.
 */
#include "tools/archive_name.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace tools {
namespace {

TEST(ZipFileName, AddsZipOnlyWhenTheLastComponentHasNoExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"A-CLASS", "A-CLASS.ZIP"},
      {"$\\AC_DC", "$\\AC_DC.ZIP"},
      {"..\\..\\conv\\AC_DC", "..\\..\\conv\\AC_DC.ZIP"},
      {"..\\c_A-CLASS.zip", "..\\c_A-CLASS.zip"},
      {"x.arc", "x.arc"},
      {"dir.d\\name", "dir.d\\name.ZIP"},
      {"dir.d/name", "dir.d/name.ZIP"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(ZipFileName(given), expected) << given;
  EXPECT_EQ(ReportedName("$\\ac_dc.zip"), "$\\AC_DC.ZIP");
  // The byte 94h lies outside a to z, so it stays as it is while the letters around it are raised.
  EXPECT_EQ(ReportedName("mot\x94rhead"), "MOT\x94RHEAD");
}

// Group archives named like DR._JOHN.ZIP reach the archivers as "$\DR._JOHN".
class ZipFileToReadTest : public testutil::InTempDir {};

TEST_F(ZipFileToReadTest, TriesZipBehindANameWhoseDotIsItsOwn) {
  testutil::WriteFile("dr._john.zip", "x");
  testutil::WriteFile("x.arc", "x");
  testutil::WriteFile("band.zip", "x");
  // With both spellings on disk, ".ZIP" wins: PlusZip takes ".zip" only when the upper-case one is
  // missing as written.
  testutil::WriteFile("Both.zip", "x");
  testutil::WriteFile("Both.ZIP", "x");
  testutil::WriteFile("Other.Zip", "x");
  const std::pair<std::string, std::string> cases[] = {
      {"dr._john", "dr._john.zip"},       // found with ".zip" added, as it is written
      {"band", "band.zip"},
      {"BAND", "BAND.ZIP"},               // not as written: found without regard to case
      {"Both", "Both.ZIP"},
      {"Other", "Other.ZIP"},
      {"DR._JOHN.zip", "DR._JOHN.zip"},
      {"x.arc", "x.arc"},                 // exists as given
      {"missing.d", "missing.d"},         // nothing found: reported as given
      {"missing", "missing.ZIP"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(ZipFileToRead(given), expected) << given;
}

// Only the ending counts here, not a dot: DR._JOHN gains ".ZIP", though ZipFileName would leave it
// alone.
TEST(ZipFileToWrite, AddsZipUnlessTheNameEndsInIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"..\\..\\conv\\DR._JOHN", "..\\..\\conv\\DR._JOHN.ZIP"},
      {"..\\..\\conv\\AC_DC", "..\\..\\conv\\AC_DC.ZIP"},
      {"..\\c_A-CLASS.zip", "..\\c_A-CLASS.zip"},
      {"out.Zip", "out.Zip"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(ZipFileToWrite(given), expected) << given;
}

}  // namespace
}  // namespace tools
