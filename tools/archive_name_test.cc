#include "tools/archive_name.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(ReportedName("mot\x94rhead"), "MOT\x94RHEAD");
}

}  // namespace
}  // namespace tools
