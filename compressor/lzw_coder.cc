#include "compressor/lzw_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_error.h"

namespace {

// The current chunk of the text, read where it lies: nothing else writes the text while
// a call runs, so copying it into a buffer of its own would change nothing.
const char* InBuf = nullptr;
// OutBuf, with a few bytes after it that are written over but never put: codes are
// packed four to a store of eight bytes.
char OutBufAndSpare[kChunkSize + 8];
char (&OutBuf)[kChunkSize] = *reinterpret_cast<char (*)[kChunkSize]>(OutBufAndSpare);
std::int16_t InFill = 0;
std::int16_t InPos = 0;
std::int16_t OutFill = 0;
std::int16_t PendingNibble = -3;
const char* TextCursor = nullptr;
std::int32_t TextLength = 0;  // of the text not yet taken into a chunk
std::int32_t OutputPos = 0;   // payload bytes handed to the sink
const BlockSink* WriteBlock = nullptr;

// What makes coding fast while giving every string the slot the chain-and-probe rules
// give it. The table itself is not kept while coding: these structures hold all of it
// (a string's slot in SlotOf, its prefix and byte in KeyOf, the chains in ChainOf), and
// WriteTable writes it out slot by slot when it is asked for.
//
// Which strings are in the table, and so where each code ends, does not depend on the
// slots they take: coding runs on the strings' numbers in order of addition (a byte's
// number is the byte, the added strings count from 256), and the slots are worked out
// afterwards by adding the strings in that same order with the slot rules, and the
// codes put then. Until the table is full no more than 3840 codes wait.
//  - Index: an open-addressed hash of every added string, with KeyOf holding each
//    number's key (IndexKey, below) to check a hit. Each string is added only once, so
//    an exact index finds what walking the chains finds.
//  - Chains only grow at their far end, and a slot joins at most one chain, so every used
//    slot belongs to one chain; ChainOf names the chain (its first slot) and ChainEnd
//    the chain's last slot, which is where FindFreeSlot would arrive by walking.
//  - UsedBits: one bit per used slot, so a probe skips 64 used slots at a time.
int TableCount = 0;

// The index is kept sparse, at least kIndexPerString entries for each string the text can
// add (at most one a byte, and 4096; a collision costs more than a cache miss), and no
// larger, so that a short text's index stays in a near cache.
constexpr int kIndexPerString = 16;
constexpr int kIndexBits = 16;
constexpr std::uint32_t kIndexSize = 1u << kIndexBits;
// An entry holds the value of a string: its number shifted by kValueShift, which is also
// the byte offset of its key in KeyOf and the start of its children's home entries, so
// that a lookup that follows a hit needs no shift. The index has at least 2^14 entries,
// so that a value stays within it.
constexpr int kValueShift = 2;
constexpr int kFewestIndexBits = 12 + kValueShift;
static_assert(kTableSlots << kValueShift == 1 << kFewestIndexBits);
std::uint32_t IndexMask = 0;  // set for each entry
// An empty entry (no added string has number 0). A search first stores its key in
// KeyOf[0], so that an empty entry ends it like a hit: one test per entry.
constexpr std::uint16_t kIndexEmpty = 0;
constexpr int kParts = 4;  // of the rest coded with the full table, below
constexpr int kPartStride = 16384;  // room for the records of a part, above a quarter of 64000
// What the lookups of the full table read and write, in one block, so that one register
// reaches it all in the loop that codes the parts.
struct LookupArrays {
  std::uint16_t Index[kIndexSize];
  std::uint32_t KeyOf[kTableSlots];
  std::uint32_t KeyBase[256];  // byte c << 16 | its scatter cut to IndexMask
  std::uint32_t Records[kParts * kPartStride];
};
LookupArrays Lookup;
// Emptied whole by the first InitTable; later ones empty only what the last entry filled.
std::uint16_t (&Index)[kIndexSize] = Lookup.Index;
bool IndexCleared = false;
bool ByteSlotsSet = false;  // by the first InitTable
std::uint32_t IndexFilled[kTableSlots];
int IndexFillCount = 0;
std::uint32_t (&KeyOf)[kTableSlots] = Lookup.KeyOf;
int NextNumber = 0;                       // the number of the next string added
std::uint16_t SlotOf[kTableSlots];        // the slot of each string number
std::uint16_t WaitingCodes[kTableSlots];  // string numbers put before the table filled
int WaitingCount = 0;
std::uint16_t ChainOf[kTableSlots];
std::uint16_t ChainEnd[kTableSlots];
std::uint64_t UsedBits[kTableSlots / 64];
std::uint64_t FullWords = 0;  // bit k: every slot of UsedBits[k] is used

// A fixed scatter of the 256 byte values over 16 bits (the finaliser of MurmurHash3).
constexpr std::array<std::uint16_t, 256> kByteScatter = [] {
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

// The first free slot at or after start, upward and wrapping from 4095 to 0, full being
// FullWords. Called only while a slot is free.
inline int FirstFreeFrom(int start, std::uint64_t full) {
  int word = start >> 6;
  std::uint64_t free_bits = ~UsedBits[word] & (~std::uint64_t{0} << (start & 63));
  if (free_bits != 0) return word * 64 + std::countr_zero(free_bits);
  // The next word with a free slot, after this one and wrapping round to it.
  std::uint64_t open_words = ~full;
  std::uint64_t later = word == 63 ? 0 : open_words & (~std::uint64_t{0} << (word + 1));
  int next = std::countr_zero(later != 0 ? later : open_words);
  return next * 64 + std::countr_zero(~UsedBits[next]);
}

// Numbers the string of the key, whose lookup has just failed, and enters it in the
// index where the lookup ended: at the first empty entry from its home.
inline void NumberString(std::uint32_t key) {
  std::uint32_t i = IndexHome(key);
  while (Index[i] != kIndexEmpty) i = (i + 1) & IndexMask;
  Index[i] = static_cast<std::uint16_t>(ValueOf(NextNumber));
  IndexFilled[IndexFillCount++] = i;
  KeyOf[NextNumber++] = key;
}

// A string to be added and its home slot as slot assignment first reads it.
struct HomeView {
  int home;
  bool used;  // the home slot
  int chain;  // that the home slot belongs to, when used
};

inline HomeView ViewHome(std::uint32_t key, int prefix) {
  HomeView view;
  view.home = HomeSlot(static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(SuffixOfKey(key)));
  view.used = (UsedBits[view.home >> 6] >> (view.home & 63) & 1) != 0;
  view.chain = ChainOf[view.home];
  return view;
}

// Adds the numbered strings to the table in their order, each where AddString and
// FindFreeSlot put it (numbering stops at 4096 strings, so a slot is always free), and
// so learns their slots. Each string's home slot is read before the string before it is
// stored, and put right by that string's slot: reads that came after those stores would
// wait for the stores' slot, and the strings would be placed one strictly after another.
void AssignSlots() {
  std::uint64_t full = FullWords;
  const int numbered = NextNumber;
  int n = TableCount;
  if (n == numbered) return;
  HomeView view = ViewHome(KeyOf[n], SlotOf[PrefixOfKey(KeyOf[n])]);
  int last_slot = -1, last_chain = -1;  // of the string before, stored after view was read
  for (; n < numbered; ++n) {
    HomeView next{};
    int next_prefix = n + 1 < numbered ? PrefixOfKey(KeyOf[n + 1]) : 0;
    bool next_needs_this = next_prefix == n;  // the next string's prefix is this one
    if (n + 1 < numbered && !next_needs_this) next = ViewHome(KeyOf[n + 1], SlotOf[next_prefix]);

    bool taken = view.home == last_slot;
    int s = view.home;
    int chain = s;  // a free home slot starts a chain of its own
    if (view.used || taken) {
      chain = taken ? last_chain : view.chain;
      int last = ChainEnd[chain];
      s = FirstFreeFrom((last + kProbeStep) & 0xFFF, full);
    }
    ChainOf[s] = static_cast<std::uint16_t>(chain);
    ChainEnd[chain] = static_cast<std::uint16_t>(s);
    std::uint64_t bits = UsedBits[s >> 6] | std::uint64_t{1} << (s & 63);
    UsedBits[s >> 6] = bits;
    if (bits == ~std::uint64_t{0}) full |= std::uint64_t{1} << (s >> 6);
    SlotOf[n] = static_cast<std::uint16_t>(s);

    last_slot = s;
    last_chain = chain;
    if (next_needs_this) {
      next = ViewHome(KeyOf[n + 1], s);
      last_slot = -1;  // read after the stores
    }
    view = next;
  }
  FullWords = full;
  TableCount = numbered;
}

// The search of (prefix, suffix) past its home entry, kept out of the loops: the lookup
// that waits on it passes only what it already holds in its own registers.
[[gnu::noinline]] std::uint32_t SearchOn(std::uint32_t prefix, int suffix, std::uint32_t mask) {
  std::uint32_t key = IndexKey(prefix, suffix);
  KeyOf[kIndexEmpty] = key;  // ends the search at an empty entry
  std::uint32_t i = key & mask;
  std::uint32_t e;
  do {
    i = (i + 1) & mask;
    e = Index[i];
  } while (KeyAt(e) != key);
  return e;
}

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

inline int NextInputByte() {
  ++InPos;
  if (InPos > InFill) {
    if (TextLength > 0) {
      InBuf = TextCursor;
      TextCursor += kChunkSize;
    }
    InFill = static_cast<std::int16_t>(TextLength < kChunkSize ? TextLength : kChunkSize);
    TextLength = TextLength > kChunkSize ? TextLength - kChunkSize : 0;
    InPos = 1;
  }
  if (InFill == 0) return EndOfText;
  return static_cast<unsigned char>(InBuf[InPos - 1]);
}

inline void PutByte(int value) {
  if (OutFill >= kChunkSize) {
    (*WriteBlock)(std::span<const char>(OutBuf, kChunkSize));
    OutputPos += kChunkSize;
    OutFill = 0;
  }
  ++OutFill;
  OutBuf[OutFill - 1] = static_cast<char>(value & 0xFF);
}

inline void PutCode(int code) {
  if (PendingNibble == -3) {
    PutByte((code >> 4) & 0xFF);
    PendingNibble = static_cast<std::int16_t>(code & 0x0F);
  } else {
    PutByte(((PendingNibble << 4) & 0xFF0) + ((code >> 8) & 0x0F));
    PutByte(code & 0xFF);
    PendingNibble = -3;
  }
}

// PutCode for n codes, code(i) giving the i-th: whole pairs go straight into OutBuf while
// they fit, so that only the codes at a block's end take the byte-by-byte path.
template <class Code>
void PutCodes(std::size_t n, Code code) {
  std::size_t i = 0;
  if (PendingNibble != -3 && i < n) PutCode(code(i++));
  while (n - i >= 2) {
    std::size_t pairs = std::min((n - i) / 2, static_cast<std::size_t>(kChunkSize - OutFill) / 3);
    if (pairs == 0) {
      PutCode(code(i));
      PutCode(code(i + 1));
      i += 2;
      continue;
    }
    char* out = OutBufAndSpare + OutFill;
    std::size_t k = 0;
    for (; k + 2 <= pairs; k += 2, i += 4, out += 6) {
      std::uint64_t codes = std::uint64_t{code(i)} << 36 | std::uint64_t{code(i + 1)} << 24 |
                            std::uint64_t{code(i + 2)} << 12 | std::uint64_t{code(i + 3)};
      std::uint64_t bytes = __builtin_bswap64(codes << 16);  // most significant bits first
      std::memcpy(out, &bytes, sizeof bytes);
    }
    for (; k < pairs; ++k, i += 2, out += 3) {
      std::uint32_t bytes = __builtin_bswap32((std::uint32_t{code(i)} << 12 | std::uint32_t{code(i + 1)}) << 8);
      std::memcpy(out, &bytes, sizeof bytes);
    }
    OutFill = static_cast<std::int16_t>(OutFill + 3 * pairs);
  }
  if (i < n) PutCode(code(i));
}

}  // namespace

void FreeBlock::operator()(void* block) const { std::free(block); }

TableBlock ObtainTable(const char* location) {
  void* block = std::malloc(sizeof(StringTable));
  if (block == nullptr) dos::RuntimeError(dos::kHeapExhausted, location);
  return TableBlock(static_cast<StringTable*>(block));
}

namespace {

// Resets the input and output positions for a new entry of text and installs the sink
// of full blocks.
void StartCoding(std::span<const char> text, const BlockSink& sink) {
  TextLength = static_cast<std::int32_t>(text.size());
  int bits = kFewestIndexBits;
  while (bits < kIndexBits && (std::int64_t{1} << bits) < kIndexPerString * std::min<std::int64_t>(TextLength, kTableSlots)) ++bits;
  if (IndexMask != (1u << bits) - 1) {
    IndexMask = (1u << bits) - 1;
    for (std::uint32_t c = 0; c < 256; ++c) Lookup.KeyBase[c] = c << 16 | (kByteScatter[c] & IndexMask);
  }
  WriteBlock = &sink;
  TextCursor = text.data();
  OutputPos = 0;
  InPos = kChunkSize + 1;
  OutFill = 0;
  InFill = 0;
  PendingNibble = -3;
}

// Empties the table and enters the 256 one-byte strings. The slots are kept in the
// structures above, and a StringTable is filled only when asked (WriteTable).
void InitTable() {
  // The one-byte strings fill slots F00h to FFFh, the last four words of UsedBits.
  static_assert(ByteCode(0xE0) == 0xF00 && kTableSlots / 64 == 64);
  std::fill(std::begin(UsedBits), std::end(UsedBits) - 4, 0);
  std::fill(std::end(UsedBits) - 4, std::end(UsedBits), ~std::uint64_t{0});
  FullWords = std::uint64_t{0xF} << 60;
  TableCount = 256;
  if (!IndexCleared) {
    std::fill(std::begin(Index), std::end(Index), kIndexEmpty);
    IndexCleared = true;
  }
  for (int i = 0; i < IndexFillCount; ++i) Index[IndexFilled[i]] = kIndexEmpty;
  IndexFillCount = 0;
  // The one-byte strings, numbered by their byte and not entered in the index. On the
  // empty table each lands in its free home slot, where AddString would put it, and
  // starts a chain there. Their slots and chains stay what they are (a later string
  // takes a free slot), so those are set once; only where each chain ends changes.
  if (!ByteSlotsSet) {
    for (int c = 0; c < 256; ++c) {
      int s = ByteCode(c);
      ChainOf[s] = static_cast<std::uint16_t>(s);
      SlotOf[c] = static_cast<std::uint16_t>(s);
    }
    ByteSlotsSet = true;
  }
  for (int s = ByteCode(0xE0); s < kTableSlots; ++s) ChainEnd[s] = static_cast<std::uint16_t>(s);
  NextNumber = 256;
  WaitingCount = 0;
}

// Once the table is full it no longer changes, and the rest of the entry is only
// lookups. Coding from a string start onward then depends on nothing but the text, so
// the rest is cut into parts that are parsed side by side: their lookups do not wait
// for one another. A part's parse is the true one from the first place where it starts
// a string at a position where the true parse (the part before, carried on) starts one;
// from there its codes are taken.
constexpr std::size_t kPartsFrom = 4096;  // shorter rests are coded one byte after the other
constexpr std::size_t kMostRest = 64000;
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
inline std::uint32_t FullLookup(std::uint32_t w, int a) { return LookupString(w, a, kIndexSize - 1); }

// One byte a of a part: the outcome selects values, not a path.
inline void PartStep(std::uint32_t& w, std::uint32_t*& out, int a, std::uint32_t round) {
  std::uint32_t e = FullLookup(w, a);
  *out = round << 16 | w;
  out += (e - 1) >> 31;  // 1 when (w, a) is not in the table (e is 0)
  // An added string's value is above any byte's and an empty entry is 0, so the larger
  // of the entry and the byte's value is the string that goes on.
  static_assert(kIndexEmpty == 0 && ValueOf(255) < ValueOf(256));
  w = std::max(e, ValueOf(a));
}

// The parts' bytes round by round, byte k of round r at 4r + k, so that one pointer
// reaches all four.
static_assert(kParts == 4);
alignas(16) unsigned char RoundBytes[kMostRest + 64];

// Fills RoundBytes with rounds bytes from each of the four texts.
void InterleaveParts(const unsigned char* const text_of[kParts], std::uint32_t rounds) {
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

struct Part {
  std::int32_t first;  // the position of its first byte (round 0)
  std::int32_t start;  // where its first string starts
  std::int32_t end;    // the position after the bytes it takes
  std::uint32_t rounds;  // bytes taken so far
  std::uint32_t w;       // the value of the current string
  std::uint32_t* records;
  std::uint32_t* out;
};

// The four parts side by side, for the rounds that all of them have; their bytes are in
// RoundBytes. Each part's state lives in registers of its own.
[[gnu::noinline]] void CodeFourParts(Part (&parts)[kParts], std::uint32_t rounds) {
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

// Codes text[0, n) after the string of value w with the full table and puts every code,
// the last one included.
void CodeWithFullTable(std::uint32_t w, const unsigned char* text, std::size_t n) {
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
    PutCodes(static_cast<std::size_t>(p.out - from), [from](std::size_t i) { return SlotOf[NumberInRecord(from[i])]; });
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

// The string of value w ends before the byte a: its number waits to be put, and (w, a)
// is numbered. Returns the value of the string that starts with a.
inline std::uint32_t EndString(std::uint32_t w, int a) {
  WaitingCodes[WaitingCount++] = static_cast<std::uint16_t>(NumberOf(w));
  NumberString(IndexKey(w, a));
  return ValueOf(a);
}

// The index position where the search of key past its home entry ends: at the string's
// entry or at the first empty one. Kept out of the loop; KeyOf[0] holds key already.
[[gnu::noinline]] std::uint32_t SearchPosition(std::uint32_t key, std::uint32_t mask) {
  std::uint32_t i = key & mask;
  do i = (i + 1) & mask;
  while (KeyAt(Index[i]) != key);
  return i;
}

// Codes the bytes from p to end after the string of value w while the table fills;
// returns where it stopped: at end, or after the byte whose string filled the table.
// A byte takes one path whether its string is found or not, since in a short entry
// that outcome changes about every other byte: the new string's number, index entry
// and waiting code are stored at every byte and kept (the counts moving on) only when
// the string was not found. The string that goes on is the larger of the entry and the
// byte's value, as in the parts below. The counts stay in registers meanwhile: the
// stores into the arrays could otherwise change them, as far as the compiler knows.
const unsigned char* CodeWhileFilling(std::uint32_t& w, const unsigned char* p, const unsigned char* end) {
  std::uint32_t v = w;
  int number = NextNumber, waiting = WaitingCount, filled = IndexFillCount;
  const std::uint32_t mask = IndexMask;
  while (p != end) {
    int b = *p++;
    std::uint32_t key = IndexKey(v, b);
    KeyOf[kIndexEmpty] = key;  // ends a search at an empty entry
    std::uint32_t i = key & mask;
    std::uint32_t e = Index[i];
    if (KeyAt(e) != key) [[unlikely]] {
      i = SearchPosition(key, mask);
      e = Index[i];
    }
    const bool missing = e == kIndexEmpty;
    const std::uint32_t added = ValueOf(number);
    WaitingCodes[waiting] = static_cast<std::uint16_t>(NumberOf(v));
    Index[i] = static_cast<std::uint16_t>(missing ? added : e);
    IndexFilled[filled] = i;
    KeyOf[number] = key;
    waiting += missing;
    filled += missing;
    number += missing;
    v = std::max(e, ValueOf(b));
    if (number == kTableSlots) break;
  }
  NextNumber = number, WaitingCount = waiting, IndexFillCount = filled;
  w = v;
  return p;
}

// The coding loop: takes the text, counting TextLength down to 0, and puts the codes.
void CompressStream() {
  int a = NextInputByte();
  if (a == EndOfText) return;
  std::uint32_t w = ValueOf(a);
  a = NextInputByte();
  bool full = false;
  while (a != EndOfText && !full) {
    std::uint32_t c = FindString(w, a);
    if (c != kIndexEmpty) {
      w = c;
    } else {
      w = EndString(w, a);
      full = NextNumber == kTableSlots;
    }
    // The rest of the chunk is taken here directly; NextInputByte refills at its end.
    if (!full) {
      const auto* chunk = reinterpret_cast<const unsigned char*>(InBuf);
      const unsigned char* stop = CodeWhileFilling(w, chunk + InPos, chunk + InFill);
      InPos = static_cast<std::int16_t>(stop - chunk);
      full = NextNumber == kTableSlots;
    }
    if (!full) a = NextInputByte();
  }
  AssignSlots();
  PutCodes(static_cast<std::size_t>(WaitingCount), [](std::size_t i) { return SlotOf[WaitingCodes[i]]; });
  if (full) {
    // The rest of the text, from the byte after the one taken last, follows the chunk.
    const auto* chunk_start = reinterpret_cast<const unsigned char*>(InBuf);
    std::size_t rest = static_cast<std::size_t>(InFill - InPos) + static_cast<std::size_t>(TextLength);
    CodeWithFullTable(w, chunk_start + InPos, rest);
    TextCursor += TextLength;
    TextLength = 0;
    InPos = InFill = 0;
    return;
  }
  PutCode(SlotOf[NumberOf(w)]);
}

// Puts a waiting half-byte and hands the rest of the output to the sink (when there is
// any).
void FinishCoding() {
  if (PendingNibble != -3) {
    PutByte(PendingNibble << 4);
    PendingNibble = -3;
  }
  if (OutFill > 0) (*WriteBlock)(std::span<const char>(OutBuf, static_cast<std::size_t>(OutFill)));
  OutputPos += OutFill;
  WriteBlock = nullptr;
}

}  // namespace

std::int32_t CodeText(std::span<const char> text, const BlockSink& sink) {
  StartCoding(text, sink);
  InitTable();
  CompressStream();
  FinishCoding();
  return OutputPos;
}

void WriteTable(StringTable& table) {
  std::fill(std::begin(table.Used), std::end(table.Used), 0);
  std::fill(std::begin(table.Prefix), std::end(table.Prefix), FreeField);
  std::fill(std::begin(table.Suffix), std::end(table.Suffix), FreeField);
  std::fill(std::begin(table.Next), std::end(table.Next), NoSlot);
  // Each chain's slots in the order they joined it, which is the strings' order.
  std::array<std::int16_t, kTableSlots> chain_end;
  for (int n = 0; n < TableCount; ++n) {
    int s = SlotOf[n];
    int chain = ChainOf[s];
    if (chain != s) table.Next[chain_end[static_cast<std::size_t>(chain)]] = static_cast<std::int16_t>(s);
    chain_end[static_cast<std::size_t>(chain)] = static_cast<std::int16_t>(s);
    table.Used[s] = 1;
    table.Prefix[s] = n < 256 ? NoPrefix : SlotOf[PrefixOfKey(KeyOf[n])];
    table.Suffix[s] = static_cast<std::uint16_t>(n < 256 ? n : SuffixOfKey(KeyOf[n]));
  }
}

std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text,
                                       std::vector<std::size_t>* blocks, StringTable* table_after) {
  std::vector<std::uint8_t> payload;
  CodeText(std::span(reinterpret_cast<const char*>(text.data()), text.size()), [&](std::span<const char> block) {
    payload.insert(payload.end(), block.begin(), block.end());
    if (blocks != nullptr) blocks->push_back(block.size());
  });
  if (table_after != nullptr) WriteTable(*table_after);
  return payload;
}
