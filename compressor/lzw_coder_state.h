// What the coder's phases (lzw_coder.cc and the lzw_coder_*.cc beside it) share: the
// strings' numbers and keys, the index that finds them, the strings' slots and the codes
// that wait to be put. One coder in the program: these are its structures, reused from
// call to call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compressor/string_table.h"

namespace lzw_coder {

// The index is kept sparse, at least kIndexPerString entries for each string the text can
// add (at most one a byte, and 4096; a collision costs more than a cache miss), and no
// larger, so that a short text's index stays in a near cache.
inline constexpr int kIndexPerString = 16;
inline constexpr int kIndexBits = 16;
inline constexpr std::uint32_t kIndexSize = 1u << kIndexBits;
// An entry holds the value of a string: its number shifted by kValueShift, which is also
// the byte offset of its key in KeyOf and the start of its children's home entries, so
// that a lookup that follows a hit needs no shift. The index has at least 2^14 entries,
// so that a value stays within it.
inline constexpr int kValueShift = 2;
inline constexpr int kFewestIndexBits = 12 + kValueShift;
static_assert(kTableSlots << kValueShift == 1 << kFewestIndexBits);
// An empty entry (no added string has number 0). A search first stores its key in
// KeyOf[0], so that an empty entry ends it like a hit: one test per entry.
inline constexpr std::uint16_t kIndexEmpty = 0;
inline constexpr int kParts = 4;  // of the rest coded with the full table (lzw_coder_parts.cc)
inline constexpr int kPartStride = 16384;  // room for the records of a part, above a quarter of 64000
// The index: an open-addressed hash of every added string, with KeyOf holding each
// number's key (IndexKey, below) to check a hit. Each string is added only once, so an
// exact index finds what walking the chains finds. What the lookups of the full table
// read and write is in one block, so that one register reaches it all in the loop that
// codes the parts.
struct LookupArrays {
  std::uint16_t Index[kIndexSize];
  std::uint32_t KeyOf[kTableSlots];
  std::uint32_t KeyBase[256];  // byte c << 16 | its scatter cut to IndexMask
  std::uint32_t Records[kParts * kPartStride];
};
extern LookupArrays Lookup;
inline constexpr std::uint16_t (&Index)[kIndexSize] = Lookup.Index;
inline constexpr std::uint32_t (&KeyOf)[kTableSlots] = Lookup.KeyOf;
extern std::uint32_t IndexMask;                  // set for each entry
extern int NextNumber;                           // the number of the next string added
extern std::uint16_t SlotOf[kTableSlots];        // the slot of each string number
extern std::uint16_t WaitingCodes[kTableSlots];  // string numbers put before the table filled
extern int WaitingCount;

// A fixed scatter of the 256 byte values over 16 bits (the finaliser of MurmurHash3).
inline constexpr std::array<std::uint16_t, 256> kByteScatter = [] {
  std::array<std::uint16_t, 256> scatter{};
  for (std::uint32_t c = 0; c < 256; ++c) {
    std::uint32_t h = c + 1;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    scatter[c] = static_cast<std::uint16_t>(h);
  }
  return scatter;
}();
constexpr std::uint32_t ValueOf(int number) { return static_cast<std::uint32_t>(number) << kValueShift; }
inline int NumberOf(std::uint32_t value) { return static_cast<int>(value >> kValueShift); }
// The key of (prefix value, suffix): the suffix in bits 16 to 23 and, below, the prefix
// value XOR the scatter of the suffix. For one suffix the low half tells the prefix, so
// the key tells the string; and the low half is the string's home entry. The prefix is
// the value a lookup waits for, so it only goes through an XOR (no shift, no multiply);
// the byte, known earlier, brings the rest.
inline std::uint32_t IndexKey(std::uint32_t prefix, int suffix) {
  return prefix ^ Lookup.KeyBase[static_cast<std::size_t>(suffix)];
}
inline int SuffixOfKey(std::uint32_t key) { return static_cast<int>(key >> 16); }
inline int PrefixOfKey(std::uint32_t key) { return NumberOf((key ^ Lookup.KeyBase[key >> 16]) & 0xFFFF); }
inline std::uint32_t IndexHome(std::uint32_t key) { return key & IndexMask; }
// The key of the string of value e, read by the byte offset that the value is.
inline std::uint32_t KeyAt(std::uint32_t e) {
  std::uint32_t key;
  std::memcpy(&key, reinterpret_cast<const char*>(Lookup.KeyOf) + e, sizeof key);
  return key;
}


// The search of (prefix, suffix) past its home entry, kept out of the loops: the lookup
// that waits on it passes only what it already holds in its own registers.
[[gnu::noinline]] std::uint32_t SearchOn(std::uint32_t prefix, int suffix, std::uint32_t mask);
// The value of the string (prefix value, suffix), or kIndexEmpty. Only a collision
// branches; a hit and a miss take the same path.
inline std::uint32_t LookupString(std::uint32_t prefix, int suffix, std::uint32_t mask) {
  std::uint32_t key = IndexKey(prefix, suffix);
  KeyOf[kIndexEmpty] = key;  // ends the search at an empty entry
  std::uint32_t e = Index[key & mask];
  if (KeyAt(e) != key) [[unlikely]] e = SearchOn(prefix, suffix, mask);
  return e;
}

// The same for the loop that fills the table, which branches on the outcome anyway: an
// empty home entry is taken as not found at once, which settles the branch sooner than a
// test of a key read through the entry.
inline std::uint32_t FindString(std::uint32_t prefix, int suffix) {
  std::uint32_t key = IndexKey(prefix, suffix);
  std::uint32_t e = Index[key & IndexMask];
  if (e != kIndexEmpty && KeyAt(e) != key) [[unlikely]] e = SearchOn(prefix, suffix, IndexMask);
  return e;
}

// The phases, each in a file of its own.

// lzw_coder_filling.cc: numbering the strings while the table fills.
// Sizes the index to a text of length bytes (emptying what the last entry filled) and
// numbers the 256 one-byte strings, which are not entered in it.
void StartNumbering(std::int64_t length);
// The string of value w ends before the byte a: its number waits to be put, and (w, a)
// is numbered. Returns the value of the string that starts with a.
std::uint32_t EndString(std::uint32_t w, int a);
// Codes the bytes from p to end after the string of value w while the table fills;
// returns where it stopped: at end, or after the byte whose string filled the table.
const unsigned char* CodeWhileFilling(std::uint32_t& w, const unsigned char* p, const unsigned char* end);

// lzw_coder_slots.cc: the slots the slot rules give the numbered strings.
// Empties the table's slots and puts the 256 one-byte strings in theirs.
void ResetSlots();
// Gives every string numbered since the last call its slot (SlotOf).
void AssignSlots();
// The table slot by slot, as the slot rules have left it.
void WriteSlots(StringTable& table);

// lzw_coder_parts.cc: the rest of an entry once the table is full.
// Codes text[0, n) after the string of value w with the full table and puts every code,
// the last one included.
void CodeWithFullTable(std::uint32_t w, const unsigned char* text, std::size_t n);

}  // namespace lzw_coder
