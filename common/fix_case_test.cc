#include "common/fix_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace common {
namespace {

struct Case {
  std::string_view name;
  std::string_view fix_case;        // after FixCase
  std::string_view fix_case_basic;  // after FixCaseBasic
};

std::string AfterFixCase(std::string_view name) {
  String255 s(name);
  FixCase(s);
  return s.str();
}

std::string AfterFixCaseBasic(std::string_view name) {
  String255 s(name);
  FixCaseBasic(s);
  return s.str();
}

void ExpectBoth(const Case& c) {
  SCOPED_TRACE(testing::Message() << "name \"" << c.name << "\"");
  EXPECT_EQ(AfterFixCase(c.name), c.fix_case);
  EXPECT_EQ(AfterFixCaseBasic(c.name), c.fix_case_basic);
}

// The reference examples of the two rules (code page 437: 8E is the capital A umlaut,
// 82 the small e acute).
TEST(FixCaseTest, ReferenceExamples) {
  const Case cases[] = {
      {"part ii", "Part II", "Part Ii"},
      {"SYMPHONY NO. IX", "Symphony No. IX", "Symphony No. Ix"},
      {"chapter xiv", "Chapter XIV", "Chapter Xiv"},
      {"(iii)", "(III)", "(Iii)"},
      {"iv's", "IV's", "Iv's"},
      {"xiv-xv", "XIV-XV", "Xiv-Xv"},
      {"x-ray", "X-Ray", "X-Ray"},
      {"vivid", "Vivid", "Vivid"},
      {"ivory", "Ivory", "Ivory"},
      {"mix ii", "Mix II", "Mix Ii"},
      {"dj vix", "Dj VIX", "Dj Vix"},
      {"iiv", "IIV", "Iiv"},
      {"2ii", "2iI", "2ii"},
      {"x,iv", "X,iV", "X,iv"},
      {"rock*n*roll", "Rock*N*Roll", "Rock*n*roll"},
      {"live:in concert", "Live:In Concert", "Live:in Concert"},
      {"don't stop", "Don't Stop", "Don't Stop"},
      {"THE BLUE BAND", "The Blue Band", "The Blue Band"},
      {"\x8ERGER", "\x8Erger", "\x8Erger"},
      {"\x82t\x82 ii", "\x82t\x82 II", "\x82t\x82 Ii"},
      {"ix\x82", "IX\x82", "Ix\x82"},
      {"  hello   world  ", "Hello   World", "Hello   World"},
  };
  for (const Case& c : cases) ExpectBoth(c);
}

TEST(FixCaseTest, EdgeCases) {
  const Case cases[] = {
      {"", "", ""},
      {"     ", "", ""},
      {"a", "A", "A"},
      {" x ", "X", "X"},
      {"i", "I", "I"},
      {"v", "V", "V"},
      // A tab is neither a blank nor a delimiter: it stays at either end, the letter
      // after it is not capitalised, and a numeral run behind it starts small.
      {"\tab\t", "\tab\t", "\tab\t"},
      {"a\tb", "A\tb", "A\tb"},
      {" x\t", "X\t", "X\t"},
      {"\tii", "\tiI", "\tii"},
      // Bytes from 80h on never change, first character or not: 84 is the small a
      // umlaut, 8E the capital.
      {"\x84rger", "\x84rger", "\x84rger"},
      {"B\x8ER", "B\x8Er", "B\x8Er"},
      {"\x8E" "ii", "\x8EiI", "\x8Eii"},
      // Blank runs inside stay.
      {"a  b    c", "A  B    C", "A  B    C"},
      // Every delimiter of the current rule, and '*' and ':' only there.
      {"a\"b(c-d.e/f[g*h:i", "A\"B(C-D.E/F[G*H:I", "A\"B(C-D.E/F[G*h:i"},
      // Characters that are no delimiters in either rule.
      {"a)b]c'd,e&f!g1h", "A)b]c'd,e&f!g1h", "A)b]c'd,e&f!g1h"},
      // Once a word's other letter has cleared the word start, a numeral run later in
      // the same word is left alone, even after a digit.
      {"ab2ii", "Ab2ii", "Ab2ii"},
      // The word start survives punctuation that is no delimiter: the run after the
      // apostrophe starts small.
      {"x'ii", "X'iI", "X'ii"},
      // A numeral word followed by another letter keeps pass one's form.
      {"xix-ivy", "XIX-Ivy", "Xix-Ivy"},
      // A lone numeral letter after a delimiter at the end.
      {"ab x", "Ab X", "Ab X"},
      // Mixed-case numeral words.
      {"ViI vIi", "VII VII", "Vii Vii"},
  };
  for (const Case& c : cases) ExpectBoth(c);
}

// Both passes reach the 255th character, and a run of 255 numeral letters is capitalised
// through its end.
TEST(FixCaseTest, FullLengthName) {
  const std::string body(252, 'a');
  const std::string name = body + " ii";
  ASSERT_EQ(name.size(), 255u);
  const std::string folded = "A" + std::string(251, 'a');
  ExpectBoth({name, folded + " II", folded + " Ii"});

  const std::string numerals(255, 'i');
  ExpectBoth({numerals, std::string(255, 'I'), "I" + std::string(254, 'i')});

  // Blanks around a full name are stripped and the rest is folded to the new end.
  const std::string padded = " " + std::string(253, 'X') + " ";
  ExpectBoth({padded, std::string(253, 'X'), "X" + std::string(252, 'x')});
}

// A names pass that a crash caught half-way through a partition is done again from the
// partition's start over names it has already cased, and a chain taken up in the
// second names pass meets names cased by the older rule only: casing again must give
// what casing once gives. Names from delimiters, numeral letters, other letters and
// arbitrary bytes.
TEST(FixCaseTest, CasingAgainChangesNothing) {
  constexpr std::string_view kPieces = " \"(-./[*:iIvVxXaZ'\t\x8E\x84";
  std::uint32_t state = 1;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string name;
    for (std::uint32_t length = next() % 16; length > 0; --length)
      name += next() % 4 != 0 ? kPieces[next() % kPieces.size()] : static_cast<char>(next());
    const std::string once = AfterFixCase(name), basic = AfterFixCaseBasic(name);
    ASSERT_EQ(AfterFixCase(once), once) << testing::PrintToString(name);
    ASSERT_EQ(AfterFixCaseBasic(basic), basic) << testing::PrintToString(name);
    ASSERT_EQ(AfterFixCase(basic), once) << testing::PrintToString(name);
  }
}

// RomanPass looks only at the length it is given, not at the characters behind it.
TEST(FixCaseTest, RomanPassStopsAtGivenLength) {
  String255 name("Ii Ii");
  RomanPass(name, 2);
  EXPECT_EQ(name, "II Ii");
}

}  // namespace
}  // namespace common
