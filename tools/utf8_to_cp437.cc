/*
 * Walks the input once, decoding at each position and appending one output byte per step.
 */
#include "tools/utf8_to_cp437.h"

#include <cstddef>
#include <optional>

#include "common/cp437.h"
#include "common/utf8.h"

using common::Cp437FromCodePoint;
using common::DecodeUtf8;

namespace tools {

std::string Utf8ToCp437(std::string_view utf8) {
  std::string cp437;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    std::optional<char32_t> code = DecodeUtf8(utf8.substr(at), length);
    if (code) {
      cp437 += Cp437FromCodePoint(*code).value_or('_');
      at += length;
    } else {
      // Skips one byte, ignoring length, so after the stray C3 in "\xC3(" the '(' is still
      // decoded.
      cp437 += utf8[at++];
    }
  }
  return cp437;
}

}  // namespace tools
