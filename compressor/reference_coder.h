// The coder written the straightforward way, for the tests: chains walked and slots
// probed one by one (plain_table), one code packed after the other. The fast coder must
// give the same payload for every text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "compressor/plain_table.h"
#include "compressor/string_table.h"

namespace compressor::reference {

struct Coding {
  std::vector<int> codes;
  std::vector<std::uint8_t> payload;
  int table_count = 0;      // strings in the table at the end
  int full_at_code = -1;    // number of codes put when the table became full, or -1
  std::unique_ptr<StringTable> table;  // as coding left it
};

inline void PackCodes(const std::vector<int>& codes, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    int c1 = codes[i];
    out.push_back(static_cast<std::uint8_t>(c1 >> 4));
    if (i + 1 == codes.size()) {
      out.push_back(static_cast<std::uint8_t>((c1 & 0x0F) << 4));
    } else {
      int c2 = codes[i + 1];
      out.push_back(static_cast<std::uint8_t>((c1 & 0x0F) << 4 | c2 >> 8));
      out.push_back(static_cast<std::uint8_t>(c2 & 0xFF));
    }
  }
}

inline Coding Compress(std::span<const std::uint8_t> text) {
  Coding result;
  auto table = std::make_unique<plain::Table>();
  plain::InitTable(*table);
  if (!text.empty()) {
    int w = plain::LookupString(*table, kNoPrefix, text[0]);
    for (std::size_t i = 1; i < text.size(); ++i) {
      std::uint16_t a = text[i];
      int c = plain::LookupString(*table, static_cast<std::uint16_t>(w), a);
      if (c == kNoSlot) {
        plain::AddString(*table, static_cast<std::uint16_t>(w), a);
        result.codes.push_back(w);
        if (table->TableCount == kTableSlots && result.full_at_code < 0) {
          result.full_at_code = static_cast<int>(result.codes.size());
        }
        w = plain::LookupString(*table, kNoPrefix, a);
      } else {
        w = c;
      }
    }
    result.codes.push_back(w);
  }
  result.table_count = table->TableCount;
  result.table = std::make_unique<StringTable>(table->slots);
  PackCodes(result.codes, result.payload);
  return result;
}

}  // namespace compressor::reference
