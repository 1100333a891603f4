/*
 * Checks that 1 takes the singular and that 0, 2 and -1 take the plural, so the sign counts too.
 */
#include "dbtool/counted.h"

#include <gtest/gtest.h>

#include <string>

namespace chorixdb {
namespace {

TEST(Counted, OneTakesTheSingular) {
  EXPECT_EQ(Counted(1, "text differs", "texts differ"), "1 text differs");
  EXPECT_EQ(Counted(0, "text differs", "texts differ"), "0 texts differ");
  EXPECT_EQ(Counted(2, "entry", "entries"), "2 entries");
  EXPECT_EQ(Counted(-1, "byte", "bytes"), "-1 bytes");
}

}  // namespace
}  // namespace chorixdb
