// UTF-8 sequences, as archives store member names and terminals send keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

// How many bytes the sequence that lead starts has (2 to 4), or 0 for a byte that
// starts none: ASCII, a continuation byte, or a byte that never occurs in UTF-8.
std::size_t Utf8SequenceLength(unsigned char lead);

// The code point of the UTF-8 sequence at the start of text; its length goes to length.
// None for a sequence that is cut short, lacks a continuation byte, is an overlong form,
// a surrogate or beyond 10FFFFh, and for text that starts with no sequence at all.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& length);

}  // namespace common
