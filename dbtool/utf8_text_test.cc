#include "dbtool/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace chorixdb {
namespace {

TEST(Utf8Text, TextsKeepTheirLinesAndShowEveryOtherByteAsTheScreenDoes) {
  struct Case {
    std::string cp437, utf8;
  };
  // The literal is split after \xE1 because a hexadecimal escape takes in every hex digit that
  // follows, here the "e".
  const Case cases[] = {
      {"Stra\xE1" "e\r\ncaf\x82\r\n", "Straße\ncafé\n"},
      {"a\tb\rc\nd", "a\tb\rc\nd"},       // tab, a lone CR, a lone LF stay
      {"\r\r\n", "\r\n"},                   // only the CR right before LF goes
      {std::string("x\0\x01\x1A\x7F", 5), "x ☺→⌂"},
      {"\xFE\xFF", "■\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextUtf8(c.cp437), c.utf8) << c.utf8;
}

TEST(Utf8Text, TextFilesEndInOneNewline) {
  struct Case {
    std::string cp437, file;
  };
  const Case cases[] = {
      {"la la", "la la\n"},
      {"la la\r\n", "la la\n"},  // no second one
      {"la\n\n", "la\n\n"},      // blank last lines are the text's own
      {"la\r", "la\r\n"},         // a lone CR ends no line
      {"", ""},                   // no lines, no newline
  };
  for (const Case& c : cases) EXPECT_EQ(TextFileUtf8(c.cp437), c.file) << c.cp437;
}

TEST(Utf8Text, JsonStringsEscapeWhatJsonRequires) {
  EXPECT_EQ(JsonString("say \"hi\" \\ ok"), R"("say \"hi\" \\ ok")");
  EXPECT_EQ(JsonString(std::string("\n\r\t\x01\x1F\x7F", 6)), R"("\n\r\t\u0001\u001F\u007F")");
  EXPECT_EQ(JsonString("Straße ■"), "\"Straße ■\"");
  EXPECT_EQ(JsonString("a\xE1" "b\xC3"), R"("a\uFFFDb\uFFFD")");  // host names of CP437 bytes
}

TEST(Utf8Text, FileNamesStayInTheirFolder) {
  struct Case {
    long long record;
    std::string title, name;
  };
  // Covers separators, control bytes, an empty title, a number of more than four digits and a
  // title with a leading dot.
  const Case cases[] = {
      {3, "../x", "0003 .._x.txt"},
      {12, "a/b\\c", "0012 a_b_c.txt"},
      {7, std::string("\x01tab\there\0", 10), "0007 _tab_here_.txt"},
      {0, "", "0000.txt"},
      {12345, ".hidden", "12345 .hidden.txt"},
      {1, "Stra\xE1" "e", "0001 Straße.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.record, c.title), c.name) << c.name;
}

}  // namespace
}  // namespace chorixdb
