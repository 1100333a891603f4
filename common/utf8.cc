#include "common/utf8.h"

#include <array>

namespace common {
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

const SequenceForm* FormOf(unsigned char lead) {
  for (const SequenceForm& form : kForms)
    if (lead >= form.first && lead <= form.last) return &form;
  return nullptr;
}

}  // namespace

std::size_t Utf8SequenceLength(unsigned char lead) {
  const SequenceForm* form = FormOf(lead);
  return form ? form->length : 0;
}

std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const SequenceForm* form = text.empty() ? nullptr : FormOf(byte(0));
  if (!form || form->length > text.size()) return std::nullopt;
  char32_t code = byte(0) & form->lead_bits;
  for (std::size_t i = 1; i < form->length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < form->minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  length = form->length;
  return code;
}

}  // namespace common
