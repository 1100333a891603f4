#include "tools/cp437.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tools {
namespace {

// The Unicode code points of the bytes 80h to FFh.
constexpr std::array<std::uint16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

char FromCodePoint(char32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  for (std::size_t i = 0; i < kHighHalf.size(); ++i)
    if (kHighHalf[i] == code) return static_cast<char>(0x80 + i);
  return '_';
}

// The UTF-8 sequence forms: lead bytes from first to last, the sequence length, the
// bits of the lead byte that carry the code point, and the smallest code point allowed
// (a smaller one is an overlong form).
struct SequenceForm {
  unsigned char first, last;
  std::size_t length;
  unsigned char lead_bits;
  char32_t minimum;
};
constexpr std::array<SequenceForm, 3> kForms = {{
    {0xC0, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
}};

// Decodes the UTF-8 sequence at text[at]; its length goes to length. Overlong forms,
// surrogates and code points beyond 10FFFFh are not valid.
std::optional<char32_t> Decode(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (const SequenceForm& form : kForms) {
    if (byte(at) < form.first || byte(at) > form.last) continue;
    if (at + form.length > text.size()) return std::nullopt;
    char32_t code = byte(at) & form.lead_bits;
    for (std::size_t i = 1; i < form.length; ++i) {
      if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < form.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    length = form.length;
    return code;
  }
  return std::nullopt;
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
  std::string cp437;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    std::optional<char32_t> code = Decode(utf8, at, length);
    if (code) {
      cp437 += FromCodePoint(*code);
      at += length;
    } else {
      cp437 += utf8[at++];
    }
  }
  return cp437;
}

}  // namespace tools
