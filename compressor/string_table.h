// The string table of the song-text coder and the rules that place strings in it. The
// code of a string is the number of its slot, so these rules are part of the stored
// format: a coder and a decoder agree only when both follow them exactly.
#pragma once

#include <cstdint>

namespace compressor {

inline constexpr int kTableSlots = 4096;
inline constexpr std::uint16_t kNoPrefix = 0x7FFF;   // prefix of a one-byte string
inline constexpr std::uint16_t kFreeField = 0x7FFF;  // Prefix and Suffix of a free slot
inline constexpr std::int16_t kNoSlot = -1;          // end of a chain; "not found"
inline constexpr int kProbeStep = 101;               // a probe starts this far after a chain's end

// One heap block of 28,672 bytes for the 4096 slots: Used (8 bits), Prefix, Suffix (16
// bits) and Next (16-bit signed) of every slot, kept field by field.
struct StringTable {
  std::uint8_t Used[kTableSlots];
  std::uint16_t Prefix[kTableSlots];
  std::uint16_t Suffix[kTableSlots];
  std::int16_t Next[kTableSlots];
};
static_assert(sizeof(StringTable) == 28672);

// The hash of a string: its prefix code and its last byte.
constexpr int HomeSlot(std::uint16_t prefix, std::uint16_t suffix) {
  return ((static_cast<std::uint16_t>(prefix << 5)) ^ suffix) & 0xFFF;
}

// After InitTable the one-byte string of byte c lies in its home slot.
constexpr int ByteCode(int c) { return HomeSlot(kNoPrefix, static_cast<std::uint16_t>(c)); }
static_assert(ByteCode(0x61) == 0xF81 && ByteCode(0x1F) == 0xFFF && ByteCode(0x00) == 0xFE0);

}  // namespace compressor
