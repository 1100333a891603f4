#include "common/short_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace common {
namespace {

TEST(ShortStringTest, StoresAreCutAtTheCapacity) {
  ShortString<5> s("abcdefg");
  EXPECT_EQ(s, "abcde");
  s.Assign("xy");  // a shorter value replaces the whole text
  EXPECT_EQ(s, "xy");
  // Two of the five places are taken, so three of these four characters fit.
  s.Append("1234");
  EXPECT_EQ(s, "xy123");
  s.Append('z');
  s.Append("more");
  EXPECT_EQ(s, "xy123");
  s = "ab";
  s.Append('c');
  EXPECT_EQ(s, "abc");
}

TEST(ShortStringTest, CapacityOf255HoldsAllOfIt) {
  const std::string long_text(300, 'x');
  String255 s(long_text);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s, std::string(255, 'x'));
  s.Append('y');  // the length must not wrap around past 255
  EXPECT_EQ(s.size(), 255u);

  String255 t(std::string(250, 'a'));
  // 250 characters leave room for 5 of these 7, which puts 'f' at index 254, the last one.
  t.Append("bcdefgh");
  EXPECT_EQ(t, std::string(250, 'a') + "bcdef");
  t.Append('!');
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t[254], 'f');
}

TEST(ShortStringTest, NulByteIsAnOrdinaryCharacter) {
  // The explicit 3 matters: a view made from the bare literal would stop at the first NUL.
  const std::string_view with_nul("a\0b", 3);
  String255 s(with_nul);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.view(), with_nul);
  s.Append('\0');
  EXPECT_EQ(s.str(), std::string("a\0b\0", 4));
}

TEST(ShortStringTest, EraseAndTruncateStayInBounds) {
  struct Case {
    std::size_t pos, count;
    std::string_view result;
  };
  const Case cases[] = {
      {2, 2, "abef"},    // from the middle
      {0, 1, "bcdef"},   // the first character
      {5, 1, "abcde"},   // the last character
      {4, 100, "abcd"},  // more than there is: up to the end
      {6, 1, "abcdef"},  // at the end: nothing
      {200, 3, "abcdef"},
      {3, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Erase(" << c.pos << ", " << c.count << ")");
    String255 s("abcdef");
    // For {4, 100} the count is cut to 6 - 4 = 2, leaving "abcd".
    s.Erase(c.pos, c.count);
    EXPECT_EQ(s, c.result);
  }

  String255 s("abcdef");
  s.EraseFront(2);
  EXPECT_EQ(s, "cdef");
  // Truncate never lengthens: 10 is above the present length of 4.
  s.Truncate(10);
  EXPECT_EQ(s, "cdef");
  s.Truncate(1);
  EXPECT_EQ(s, "c");
  s.Truncate(0);
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace common
