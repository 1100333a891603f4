#include "tools/cp437.h"

#include <array>
#include <cstddef>
#include <optional>

#include "common/cp437.h"

namespace tools {
namespace {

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
      cp437 += Cp437FromCodePoint(*code).value_or('_');
      at += length;
    } else {
      cp437 += utf8[at++];
    }
  }
  return cp437;
}

}  // namespace tools
