// The coder's whole state in one object, and the steps of its phases: lzw_coder.cc and
// the lzw_coder_*.cc beside it each define the steps of one phase. The structures are
// reused from entry to entry; each entry's output depends on its text alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "compressor/lzw_coder.h"
#include "compressor/slot_chains.h"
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
inline int SuffixOfKey(std::uint32_t key) { return static_cast<int>(key >> 16); }

inline constexpr std::size_t kMostRest = 64000;  // of a text coded with the full table

// A part of the rest coded with the full table (lzw_coder_parts.cc).
struct Part {
  std::int32_t first;  // the position of its first byte (round 0)
  std::int32_t start;  // where its first string starts
  std::int32_t end;    // the position after the bytes it takes
  std::uint32_t rounds;  // bytes taken so far
  std::uint32_t w;       // the value of the current string
  std::uint32_t* records;
  std::uint32_t* out;
};

class Coder {
 public:
  // Codes text into one payload for sink; returns its length.
  std::int32_t Code(std::span<const char> text, const BlockSink& sink);
  // Start on text by pair.first and on next by pair.ahead, their tables filled side by
  // side as long as both fill.
  static void StartTwo(CoderPair& pair, std::span<const char> text, std::span<const char> next);
  // Puts the codes of the text started on into sink; returns the payload's length.
  std::int32_t Finish(const BlockSink& sink);
  // The string table slot by slot, as the slot rules have left it.
  void WriteSlots(StringTable& table) const;

 private:
  // lzw_coder.cc: the text in chunks, and the phases in turn.
  int NextInputByte();
  void StartInput(std::span<const char> text);
  void InitTable(std::int64_t index_for);
  void Begin(std::span<const char> text, std::int64_t index_for);
  void Start(std::span<const char> text);
  void FillTable();
  void PutStream();

  // The index and its lookups (the longer ones below the class).
  // The key of (prefix value, suffix): the suffix in bits 16 to 23 and, below, the prefix
  // value XOR the scatter of the suffix. For one suffix the low half tells the prefix, so
  // the key tells the string; and the low half is the string's home entry. The prefix is
  // the value a lookup waits for, so it only goes through an XOR (no shift, no multiply);
  // the byte, known earlier, brings the rest.
  std::uint32_t IndexKey(std::uint32_t prefix, int suffix) const {
    return prefix ^ Lookup.KeyBase[static_cast<std::size_t>(suffix)];
  }
  std::uint32_t IndexHome(std::uint32_t key) const { return key & IndexMask; }
  std::uint32_t KeyAt(std::uint32_t e) const;
  [[gnu::noinline]] std::uint32_t SearchOn(std::uint32_t prefix, int suffix, std::uint32_t mask);
  std::uint32_t LookupString(std::uint32_t prefix, int suffix, std::uint32_t mask);
  std::uint32_t FindString(std::uint32_t prefix, int suffix);

  // lzw_coder_filling.cc: numbering the strings while the table fills.
  // Sizes the index to a text of length bytes (emptying what the last entry filled) and
  // numbers the 256 one-byte strings, which are not entered in it.
  void StartNumbering(std::int64_t length);
  void NumberString(std::uint32_t key);
  // The string of value w ends before the byte a: its number waits to be put, and (w, a)
  // is numbered. Returns the value of the string that starts with a.
  std::uint32_t EndString(std::uint32_t w, int a);
  [[gnu::noinline]] std::uint32_t SearchPosition(std::uint32_t key, std::uint32_t mask);
  void FillingStep(std::uint32_t& v, std::uint32_t& number, int b, std::uint32_t mask);
  // Codes the bytes from p to end after the string of value w while the table fills;
  // returns where it stopped: at end, or after the byte whose string filled the table.
  const unsigned char* CodeWhileFilling(std::uint32_t& w, const unsigned char* p, const unsigned char* end);
  // Codes both coders' current chunks after their Current strings while both tables fill.
  static void FillSideBySide(CoderPair& pair);

  // lzw_coder_slots.cc: the slots the slot rules give the numbered strings.
  struct HomeView;
  // Empties the table's slots and puts the 256 one-byte strings in theirs.
  void ResetSlots();
  HomeView ViewHome(std::uint32_t key, int prefix) const;
  // Gives every string numbered since the last call its slot (SlotOf).
  void AssignSlots();

  // lzw_coder_parts.cc: the rest of an entry once the table is full.
  std::uint32_t FullLookup(std::uint32_t w, int a);
  void PartStep(std::uint32_t& w, std::uint32_t*& out, int a, std::uint32_t round);
  void InterleaveParts(const unsigned char* const text_of[kParts], std::uint32_t rounds);
  [[gnu::noinline]] void CodeFourParts(Part (&parts)[kParts], std::uint32_t rounds);
  // Codes text[0, n) after the string of value w with the full table and puts every code,
  // the last one included.
  void CodeWithFullTable(std::uint32_t w, const unsigned char* text, std::size_t n);

  // lzw_coder_packing.h and .cc: the codes into blocks for the sink.
  void StartPacking(const BlockSink& sink);
  void PutByte(int value);
  void PutCode(int code);
  template <class CodeOf>
  void PutCodes(std::size_t n, CodeOf code);
  void FinishCoding();

  // The input: the current chunk of the text, read where it lies (nothing else writes
  // the text while a call runs, so copying it into a buffer of its own would change
  // nothing).
  const char* InBuf = nullptr;
  std::int16_t InFill = 0;
  std::int16_t InPos = 0;
  const char* TextCursor = nullptr;
  std::int32_t TextLength = 0;  // of the text not yet taken into a chunk
  bool Begun = false;           // the text's first byte is taken: it was not empty
  std::uint32_t Current = 0;    // the value of the string the bytes taken so far end in
  bool Full = false;            // the table filled before the text's end

  // The index: an open-addressed hash of every added string, with KeyOf holding each
  // number's key (IndexKey) to check a hit. Each string is added only once, so an exact
  // index finds what walking the chains finds. What the lookups of the full table read
  // and write is in one block, so that one register reaches it all in the loop that
  // codes the parts.
  struct LookupArrays {
    std::uint16_t Index[kIndexSize];
    std::uint32_t KeyOf[kTableSlots];
    std::uint32_t KeyBase[256];  // byte c << 16 | its scatter cut to IndexMask
    std::uint32_t Records[kParts * kPartStride];
  };
  LookupArrays Lookup;
  std::uint32_t IndexMask = 0;  // set for each entry
  // Emptied whole by the first entry; later ones empty only what the last entry filled.
  bool IndexCleared = false;
  std::uint32_t IndexFilled[kTableSlots];
  int NextNumber = 0;                       // the number of the next string added
  std::uint16_t WaitingCodes[kTableSlots];  // string numbers put before the table filled
  // Each added string has one waiting code and one entry in IndexFilled: their count.
  int Added() const { return NextNumber - 256; }
  // The prefix of added string n: the code that waits from the byte that added it.
  int PrefixOf(int n) const { return WaitingCodes[n - 256]; }

  // The slots (slot_chains.h says how they are kept).
  std::uint16_t SlotOf[kTableSlots];  // the slot of each string number
  int TableCount = 0;                 // strings that have their slots
  bool ByteSlotsSet = false;          // by the first entry
  SlotChains Chains;

  // The parts' bytes round by round, byte k of round r at 4r + k, so that one pointer
  // reaches all four.
  alignas(16) unsigned char RoundBytes[kMostRest + 64];

  // The output: the block in hand, with a few bytes after its 8192 that are written
  // over but never put (codes are packed four to a store of eight bytes).
  char OutBuf[kChunkSize + 8];
  std::int16_t OutFill = 0;
  std::int16_t PendingNibble = -3;  // -3 when no half-byte waits
  std::int32_t OutputPos = 0;       // payload bytes handed to the sink
  const BlockSink* WriteBlock = nullptr;
};

// Two coders in one block, so that the loop that fills both tables reaches both from one
// register (lzw_coder_filling.cc).
struct CoderPair {
  Coder first;  // for a text
  Coder ahead;  // for the text after it
};

// The key of the string of value e, read by the byte offset that the value is.
inline std::uint32_t Coder::KeyAt(std::uint32_t e) const {
  std::uint32_t key;
  std::memcpy(&key, reinterpret_cast<const char*>(Lookup.KeyOf) + e, sizeof key);
  return key;
}

// The search of (prefix, suffix) past its home entry (SearchOn) is kept out of the
// loops: the lookup that waits on it passes only what it already holds in its own
// registers.

// The value of the string (prefix value, suffix), or kIndexEmpty. Only a collision
// branches; a hit and a miss take the same path.
inline std::uint32_t Coder::LookupString(std::uint32_t prefix, int suffix, std::uint32_t mask) {
  std::uint32_t key = IndexKey(prefix, suffix);
  Lookup.KeyOf[kIndexEmpty] = key;  // ends the search at an empty entry
  std::uint32_t e = Lookup.Index[key & mask];
  if (KeyAt(e) != key) [[unlikely]] e = SearchOn(prefix, suffix, mask);
  return e;
}

// The same for the loop that fills the table, which branches on the outcome anyway: an
// empty home entry is taken as not found at once, which settles the branch sooner than a
// test of a key read through the entry.
inline std::uint32_t Coder::FindString(std::uint32_t prefix, int suffix) {
  std::uint32_t key = IndexKey(prefix, suffix);
  std::uint32_t e = Lookup.Index[key & IndexMask];
  if (e != kIndexEmpty && KeyAt(e) != key) [[unlikely]] e = SearchOn(prefix, suffix, IndexMask);
  return e;
}

}  // namespace lzw_coder
