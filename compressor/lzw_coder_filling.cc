// The first phase of coding: while the table fills, every string is numbered in the
// order it is added and entered in the index; the codes wait as numbers, since the
// strings' slots are worked out afterwards (lzw_coder_slots.cc). Until the table is
// full no more than 3840 codes wait.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"

namespace compressor::lzw_coder {

// Numbers the string of the key, whose lookup has just failed, and enters it in the
// index where the lookup ended: at the first empty entry from its home.
inline void Coder::NumberString(std::uint32_t key) {
  std::uint32_t i = IndexHome(key);
  while (Lookup.Index[i] != kIndexEmpty) i = (i + 1) & IndexMask;
  Lookup.Index[i] = static_cast<std::uint16_t>(ValueOf(NextNumber));
  IndexFilled[Added()] = i;
  Lookup.KeyOf[NextNumber++] = key;
}

// The index position where the search of key past its home entry ends: at the string's
// entry or at the first empty one. Kept out of the loop; Lookup.KeyOf[0] holds key already.
std::uint32_t Coder::SearchPosition(std::uint32_t key, std::uint32_t mask) {
  std::uint32_t i = key & mask;
  do i = (i + 1) & mask;
  while (KeyAt(Lookup.Index[i]) != key);
  return i;
}

void Coder::StartNumbering(std::int64_t length) {
  int bits = kFewestIndexBits;
  while (bits < kIndexBits && (std::int64_t{1} << bits) < kIndexPerString * std::min<std::int64_t>(length, kTableSlots)) ++bits;
  if (IndexMask != (1u << bits) - 1) {
    IndexMask = (1u << bits) - 1;
    for (std::uint32_t c = 0; c < 256; ++c) Lookup.KeyBase[c] = c << 16 | (kByteScatter[c] & IndexMask);
  }
  if (!IndexCleared) {
    std::fill(std::begin(Lookup.Index), std::end(Lookup.Index), kIndexEmpty);
    IndexCleared = true;
  }
  for (int i = 0; i < Added(); ++i) Lookup.Index[IndexFilled[i]] = kIndexEmpty;
  // The one-byte strings are numbered by their byte.
  NextNumber = 256;
}

std::uint32_t Coder::SearchOn(std::uint32_t prefix, int suffix, std::uint32_t mask) {
  std::uint32_t key = IndexKey(prefix, suffix);
  Lookup.KeyOf[kIndexEmpty] = key;  // ends the search at an empty entry
  std::uint32_t i = key & mask;
  std::uint32_t e;
  do {
    i = (i + 1) & mask;
    e = Lookup.Index[i];
  } while (KeyAt(e) != key);
  return e;
}

std::uint32_t Coder::EndString(std::uint32_t w, int a) {
  WaitingCodes[Added()] = static_cast<std::uint16_t>(NumberOf(w));
  NumberString(IndexKey(w, a));
  return ValueOf(a);
}

// A byte takes one path whether its string is found or not, since in a short entry that
// outcome changes about every other byte: the new string's number, index entry and
// waiting code are stored at every byte and kept (the count moving on) only when the
// string was not found. The string that goes on is the larger of the entry and the
// byte's value, as in the parts (lzw_coder_parts.cc). v and number are the caller's
// registers: the stores into the arrays could otherwise change them, as far as the
// compiler knows.
inline void Coder::FillingStep(std::uint32_t& v, std::uint32_t& number, int b, std::uint32_t mask) {
  std::uint32_t key = IndexKey(v, b);
  Lookup.KeyOf[kIndexEmpty] = key;  // ends a search at an empty entry
  std::uint32_t i = key & mask;
  std::uint32_t e = Lookup.Index[i];
  if (KeyAt(e) != key) [[unlikely]] {
    i = SearchPosition(key, mask);
    e = Lookup.Index[i];
  }
  // 1 when the string is missing, hidden from the optimiser, which would otherwise split
  // the step into a path for each outcome again.
  std::uint32_t missing = e == kIndexEmpty;
  asm("" : "+r"(missing));
  // Each added string has one waiting code and one filled index entry.
  WaitingCodes[number - 256] = static_cast<std::uint16_t>(NumberOf(v));
  // Kept by a multiply with missing: fewer instructions than a mask made of it, and the
  // store is off the path that the next byte waits on.
  Lookup.Index[i] = static_cast<std::uint16_t>(e | ValueOf(number) * missing);
  IndexFilled[number - 256] = i;
  Lookup.KeyOf[number] = key;
  number += missing;
  v = std::max(e, ValueOf(b));
}

namespace {
// How far from p towards end a table at number cannot fill: each byte adds at most one
// string. The loops take that far without a test for a full table, which a song-sized
// entry never reaches.
const unsigned char* StopBeforeFull(const unsigned char* p, const unsigned char* end, std::uint32_t number) {
  return p + std::min<std::ptrdiff_t>(end - p, kTableSlots - number);
}
}  // namespace

const unsigned char* Coder::CodeWhileFilling(std::uint32_t& w, const unsigned char* p, const unsigned char* end) {
  std::uint32_t v = w;
  auto number = static_cast<std::uint32_t>(NextNumber);
  const std::uint32_t mask = IndexMask;
  while (p != end && number != kTableSlots) {
    for (const unsigned char* stop = StopBeforeFull(p, end, number); p != stop;) FillingStep(v, number, *p++, mask);
  }
  NextNumber = static_cast<int>(number);
  w = v;
  return p;
}

// The same for two entries a byte of each at a time: each byte waits for the index load
// of the byte before it, and the two entries' waits overlap. Stops when either runs out
// of its chunk or fills its table. Both have the full index (StartTwo): one constant mask
// and one pointer for both texts leave the registers to the two strings and counts,
// which would otherwise wait in memory.
void Coder::FillSideBySide(CoderPair& pair) {
  Coder& a = pair.first;
  Coder& b = pair.ahead;
  constexpr std::uint32_t kMask = kIndexSize - 1;
  const unsigned char* const start = reinterpret_cast<const unsigned char*>(a.InBuf) + a.InPos;
  const std::ptrdiff_t to_b = reinterpret_cast<const unsigned char*>(b.InBuf) + b.InPos - start;
  const unsigned char* const end = start + std::min(a.InFill - a.InPos, b.InFill - b.InPos);
  std::uint32_t va = a.Current, vb = b.Current;
  auto na = static_cast<std::uint32_t>(a.NextNumber), nb = static_cast<std::uint32_t>(b.NextNumber);
  const unsigned char* p = start;
  while (p != end && std::max(na, nb) != kTableSlots) {
    for (const unsigned char* stop = StopBeforeFull(p, end, std::max(na, nb)); p != stop; ++p) {
      a.FillingStep(va, na, p[0], kMask);
      b.FillingStep(vb, nb, p[to_b], kMask);
    }
  }
  a.Current = va, b.Current = vb;
  a.NextNumber = static_cast<int>(na), b.NextNumber = static_cast<int>(nb);
  a.InPos = static_cast<std::int16_t>(a.InPos + (p - start));
  b.InPos = static_cast<std::int16_t>(b.InPos + (p - start));
}

}  // namespace compressor::lzw_coder
