// The decoder written the straightforward way, for the tests: it rebuilds the table
// with plain_table's operations, walking chains and prefix chains one slot at a time.
// The fast decoder (lzw_decoder.h) must give the same result, fault and text before it
// included, for every payload.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compressor/lzw_decoder.h"
#include "compressor/plain_table.h"
#include "compressor/string_table.h"

namespace reference {

// The 12-bit codes of a payload, two in three bytes, most significant bits first.
inline DecodeError UnpackCodes(std::span<const std::uint8_t> payload, std::vector<int>& codes) {
  std::size_t whole = payload.size() / 3;
  codes.reserve(whole * 2 + 1);
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint8_t* b = &payload[i * 3];
    codes.push_back(b[0] << 4 | b[1] >> 4);
    codes.push_back((b[1] & 0x0F) << 8 | b[2]);
  }
  switch (payload.size() % 3) {
    case 1:
      return DecodeError::kTruncatedCode;
    case 2: {
      const std::uint8_t* b = &payload[whole * 3];
      if ((b[1] & 0x0F) != 0) return DecodeError::kBadPadding;
      codes.push_back(b[0] << 4 | b[1] >> 4);
      break;
    }
  }
  return DecodeError::kNone;
}

// Appends the string of a used slot: its bytes are found from the last one backwards.
inline void AppendString(const StringTable& t, int code, std::string& text) {
  std::size_t start = text.size();
  for (int slot = code; slot != NoPrefix; slot = t.Prefix[slot]) {
    text.push_back(static_cast<char>(t.Suffix[slot]));
  }
  std::reverse(text.begin() + static_cast<std::ptrdiff_t>(start), text.end());
}

inline DecodeResult Decompress(std::span<const std::uint8_t> payload, std::size_t max_text = SIZE_MAX) {
  DecodeResult result;
  std::vector<int> codes;
  DecodeError unpacked = UnpackCodes(payload, codes);
  auto table = std::make_unique<plain::Table>();
  plain::InitTable(*table);
  const StringTable& t = table->slots;
  // The first byte of each slot's string, needed for the string added after each code.
  std::vector<std::uint8_t> first(kTableSlots);
  for (int c = 0; c < 256; ++c) first[ByteCode(c)] = static_cast<std::uint8_t>(c);

  int prev = NoSlot;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    int code = codes[k];
    if (prev != NoSlot) {
      // The string added just before prev was put: prev and the first byte of this code.
      std::uint16_t next_byte;
      if (t.Used[code] != 0) {
        next_byte = first[code];
      } else {
        // Only the string being added now may be unknown: prev followed by its own
        // first byte, in the slot it is about to take.
        next_byte = first[prev];
        int link_from;
        bool full = table->TableCount > kTableSlots - 1;
        if (full || plain::ChooseSlot(*table, static_cast<std::uint16_t>(prev), next_byte,
                                      link_from) != code) {
          result.error = DecodeError::kUnknownCode;
          result.code_number = k;
          return result;
        }
      }
      if (plain::LookupString(*table, static_cast<std::uint16_t>(prev), next_byte) != NoSlot) {
        result.error = DecodeError::kNotLongestMatch;
        result.code_number = k;
        return result;
      }
      if (table->TableCount <= kTableSlots - 1) {
        int link_from;
        int slot = plain::ChooseSlot(*table, static_cast<std::uint16_t>(prev), next_byte, link_from);
        plain::AddString(*table, static_cast<std::uint16_t>(prev), next_byte);
        first[slot] = first[prev];
      }
    } else if (t.Used[code] == 0) {
      result.error = DecodeError::kUnknownCode;
      result.code_number = k;
      return result;
    }
    AppendString(t, code, result.text);
    if (result.text.size() > max_text) {
      result.error = DecodeError::kTextTooLong;
      result.code_number = k;
      return result;
    }
    prev = code;
  }
  if (unpacked != DecodeError::kNone) {
    result.error = unpacked;
    result.code_number = codes.size();
  }
  return result;
}

}  // namespace reference
