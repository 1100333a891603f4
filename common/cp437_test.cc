/*
 * Checks the code page 437 table in both directions: picked bytes against their UTF-8, all 256
 * bytes for shape, and code points back to bytes. The last test feeds what Cp437ToUtf8 gives into
 * Cp437FromCodePoint, so the two must agree over the upper half.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <ios>
#include <string>
#include <utility>

namespace common {
namespace {

TEST(Cp437, TranslatesToUtf8) {
  const std::pair<unsigned char, std::string_view> cases[] = {
      {0xE1, "ß"}, {0xE4, "Σ"}, {0xE2, "Γ"}, {0xE0, "α"}, {0xFE, "■"},  {0xFF, "\u00A0"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xB3, "│"}, {0xC4, "─"},  {0xDA, "┌"},
      {0xD9, "┘"}, {0xDB, "█"}, {0xB0, "░"}, {0x80, "Ç"}, {0x81, "ü"},  {0x9E, "₧"},
      {0xF9, "∙"}, {0xFA, "·"}, {0x7F, "⌂"}, {0x00, " "}, {0x0D, "♪"},  {0x0A, "◙"},
      {'A', "A"},  {'~', "~"},  {' ', " "},  {0x5C, "\\"}, {0x1B, "←"}, {0xE6, "µ"},
  };
  for (auto [byte, utf8] : cases) EXPECT_EQ(Cp437ToUtf8(byte), utf8) << "byte " << int(byte);
}

TEST(Cp437, EveryByteIsOneCharacterThatBreaksNoLine) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view utf8 = Cp437ToUtf8(static_cast<unsigned char>(byte));
    // ASSERT, not EXPECT, since utf8[0] is read next.
    ASSERT_FALSE(utf8.empty()) << byte;
    // One code point: a lead byte and only continuation bytes after it.
    EXPECT_NE(static_cast<unsigned char>(utf8[0]) & 0xC0, 0x80) << byte;
    for (char c : utf8.substr(1)) EXPECT_EQ(static_cast<unsigned char>(c) & 0xC0, 0x80) << byte;
    if (byte < 0x20 || byte == 0x7F) {
      EXPECT_GE(static_cast<unsigned char>(utf8[0]), 0x20) << byte;  // no control character
    }
  }
}

TEST(Cp437, CodePointsFindTheirBytes) {
  const std::pair<char32_t, std::optional<char>> cases[] = {
      {U'a', 'a'},          {0x00DF, '\xE1'},    {0x25A0, '\xFE'}, {0x00A0, '\xFF'},
      {0x2550, '\xCD'},     {0x00C7, '\x80'},    {0x20AC, std::nullopt} /* euro sign */,
      {0x1F3B8, std::nullopt} /* beyond the first plane */,
  };
  for (auto [code, byte] : cases) EXPECT_EQ(Cp437FromCodePoint(code), byte) << std::hex << static_cast<unsigned>(code);
  // Starts at 80h because control glyphs don't map back: 0Dh shows ♪, which has no byte in the
  // upper half. A glyph held by two bytes would fail here, as the search returns the first.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string_view utf8 = Cp437ToUtf8(static_cast<unsigned char>(byte));
    // Decodes by hand, two bytes or else three: Ç is C3 87, so 3 << 6 | 7 = C7h.
    char32_t code = utf8.size() == 2 ? ((utf8[0] & 0x1F) << 6) | (utf8[1] & 0x3F)
                                     : ((utf8[0] & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) | (utf8[2] & 0x3F);
    EXPECT_EQ(Cp437FromCodePoint(code), static_cast<char>(byte)) << byte;
  }
}

}  // namespace
}  // namespace common
