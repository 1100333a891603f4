#include "importer/convert_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace importer {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

TEST(EnoughDiskSpace, NeedsFourTimesTheArchive) {
  EXPECT_TRUE(EnoughDiskSpace(400, 100));
  EXPECT_FALSE(EnoughDiskSpace(399, 100));
  EXPECT_TRUE(EnoughDiskSpace(0, 0));
  EXPECT_FALSE(EnoughDiskSpace(-1, 0));  // free space unknown
}

// Figures that 32-bit arithmetic would get wrong.
TEST(EnoughDiskSpace, ComparesWithoutWrapping) {
  EXPECT_TRUE(EnoughDiskSpace(3 * kGiB, 1000));         // reads negative in 32 bits
  EXPECT_TRUE(EnoughDiskSpace(100 * kGiB, 20 * kGiB));
  EXPECT_FALSE(EnoughDiskSpace(1000, kGiB + 1));        // 4 x size wraps to 4 in 32 bits
  EXPECT_FALSE(EnoughDiskSpace(7 * kGiB, 2 * kGiB));
}

}  // namespace
}  // namespace importer
