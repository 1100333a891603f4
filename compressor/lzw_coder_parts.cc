// Once the table is full it no longer changes, and the rest of the entry is only
// lookups. Coding from a string start onward then depends on nothing but the text, so
// the rest is cut into parts that are parsed side by side: their lookups do not wait
// for one another. A part's parse is the true one from the first place where it starts
// a string at a position where the true parse (the part before, carried on) starts one;
// from there its codes are taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compressor/lzw_coder_packing.h"
#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"

namespace compressor::lzw_coder {

namespace {

constexpr std::size_t kPartsFrom = 4096;  // shorter rests are coded one byte after the other
// What a part puts (in Lookup.Records, from kPartStride times its number on): the value
// of the string, and the round in which it was put (the string after it starts at that
// round's byte), as round << 16 | value. A single part may take them all.
static_assert(kParts * kPartStride >= kMostRest + 1 && kPartStride >= kMostRest / kParts + 2);

inline std::uint32_t RoundOf(std::uint32_t record) { return record >> 16; }
inline int NumberInRecord(std::uint32_t record) { return NumberOf(record & 0xFFFF); }

// Only a text of more than 3840 bytes fills the table (each code takes a byte at least),
// and its index has the full size: with the mask a constant, the lookups leave the
// registers to the parts.
static_assert(kIndexPerString * (kTableSlots - 256) > kIndexSize / 2);
}  // namespace

inline std::uint32_t Coder::FullLookup(std::uint32_t w, int a) { return LookupString(w, a, kIndexSize - 1); }

// One byte a of a part: the outcome selects values, not a path.
inline void Coder::PartStep(std::uint32_t& w, std::uint32_t*& out, int a, std::uint32_t round) {
  std::uint32_t e = FullLookup(w, a);
  *out = round << 16 | w;
  out += (e - 1) >> 31;  // 1 when (w, a) is not in the table (e is 0)
  // An added string's value is above any byte's and an empty entry is 0, so the larger
  // of the entry and the byte's value is the string that goes on.
  static_assert(kIndexEmpty == 0 && ValueOf(255) < ValueOf(256));
  w = std::max(e, ValueOf(a));
}

static_assert(kParts == 4);

// Fills RoundBytes with rounds bytes from each of the four texts.
void Coder::InterleaveParts(const unsigned char* const text_of[kParts], std::uint32_t rounds) {
  std::uint32_t r = 0;
#if defined(__SSE2__)
  for (; r + 16 <= rounds; r += 16) {
    __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_of[0] + r));
    __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_of[1] + r));
    __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_of[2] + r));
    __m128i t3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_of[3] + r));
    __m128i lo01 = _mm_unpacklo_epi8(t0, t1), hi01 = _mm_unpackhi_epi8(t0, t1);
    __m128i lo23 = _mm_unpacklo_epi8(t2, t3), hi23 = _mm_unpackhi_epi8(t2, t3);
    auto* out = reinterpret_cast<__m128i*>(RoundBytes + 4 * r);
    _mm_store_si128(out, _mm_unpacklo_epi16(lo01, lo23));
    _mm_store_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_store_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_store_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
  }
#endif
  for (; r < rounds; ++r) {
    for (int k = 0; k < kParts; ++k) RoundBytes[4 * r + static_cast<std::uint32_t>(k)] = text_of[k][r];
  }
}


// The four parts side by side, for the rounds that all of them have; their bytes are in
// RoundBytes. Each part's state lives in registers of its own.
void Coder::CodeFourParts(Part (&parts)[kParts], std::uint32_t rounds) {
  std::uint32_t w0 = parts[0].w, w1 = parts[1].w, w2 = parts[2].w, w3 = parts[3].w;
  std::uint32_t *out0 = parts[0].out, *out1 = parts[1].out, *out2 = parts[2].out, *out3 = parts[3].out;
  const unsigned char* bytes = RoundBytes;
  for (std::uint32_t r = 0; r < rounds; ++r, bytes += kParts) {
    PartStep(w0, out0, bytes[0], r);
    PartStep(w1, out1, bytes[1], r);
    PartStep(w2, out2, bytes[2], r);
    PartStep(w3, out3, bytes[3], r);
  }
  parts[0].w = w0, parts[1].w = w1, parts[2].w = w2, parts[3].w = w3;
  parts[0].out = out0, parts[1].out = out1, parts[2].out = out2, parts[3].out = out3;
}

void Coder::CodeWithFullTable(std::uint32_t w, const unsigned char* text, std::size_t n) {
  int parts_used = n >= kPartsFrom && n <= kMostRest ? kParts : 1;
  Part parts[kParts];
  for (int k = 0; k < parts_used; ++k) {
    auto cut = static_cast<std::int32_t>(n * static_cast<std::size_t>(k) / static_cast<std::size_t>(parts_used));
    Part& p = parts[k];
    p.start = k == 0 ? -1 : cut;
    p.first = k == 0 ? 0 : cut + 1;
    p.w = k == 0 ? w : ValueOf(text[cut]);
    p.rounds = 0;
    p.records = p.out = Lookup.Records + k * kPartStride;
    if (k > 0) parts[k - 1].end = cut;
  }
  parts[parts_used - 1].end = static_cast<std::int32_t>(n);
  if (parts_used == kParts) {
    std::int32_t fewest = parts[0].end - parts[0].first;
    for (const Part& p : parts) fewest = std::min(fewest, p.end - p.first);
    auto rounds = static_cast<std::uint32_t>(fewest);
    const unsigned char* text_of[kParts];
    for (int k = 0; k < kParts; ++k) text_of[k] = text + parts[k].first;
    InterleaveParts(text_of, rounds);
    CodeFourParts(parts, rounds);
    for (int k = 0; k < kParts; ++k) {
      Part& p = parts[k];
      p.rounds = rounds;
      for (auto end = static_cast<std::uint32_t>(p.end - p.first); p.rounds < end; ++p.rounds) {
        PartStep(p.w, p.out, text[p.first + static_cast<std::int32_t>(p.rounds)], p.rounds);
      }
    }
  }
  // The true parse: part 0, carried on byte by byte past its end until it starts a string
  // where a later part starts one; then that part's codes from there, and so on.
  int k = 0;
  const std::uint32_t* from = parts[0].records;
  while (true) {
    Part& p = parts[k];
    PutCodes(static_cast<std::size_t>(p.out - from), [this, from](std::size_t i) { return SlotOf[NumberInRecord(from[i])]; });
    int next = -1;
    for (std::int32_t pos = p.first + static_cast<std::int32_t>(p.rounds);
         pos < static_cast<std::int32_t>(n) && next < 0; ++pos) {
      int a = text[pos];
      std::uint32_t c = FullLookup(p.w, a);
      if (c != kIndexEmpty) {
        p.w = c;
        continue;
      }
      PutCode(SlotOf[NumberOf(p.w)]);
      p.w = ValueOf(a);
      // A string starts at pos: is that a string start of a later part?
      for (int j = k + 1; j < parts_used && parts[j].start <= pos; ++j) {
        const Part& q = parts[j];
        if (pos >= q.end) continue;
        if (pos == q.start) {
          next = j;
          from = q.records;
        } else {
          auto round = static_cast<std::uint32_t>(pos - q.first);
          const std::uint32_t* at = std::lower_bound(
              q.records, q.out, round, [](std::uint32_t rec, std::uint32_t r) { return RoundOf(rec) < r; });
          if (at != q.out && RoundOf(*at) == round) {
            next = j;
            from = at + 1;
          }
        }
        break;
      }
    }
    if (next < 0) break;
    k = next;
  }
  PutCode(SlotOf[NumberOf(parts[k].w)]);
}


}  // namespace compressor::lzw_coder
