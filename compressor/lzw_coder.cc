#include "compressor/lzw_coder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "compressor/compress_entry.h"
#include "platform/dos_error.h"

namespace {

char InBuf[kChunkSize];
char OutBuf[kChunkSize];
std::int16_t InFill = 0;
std::int16_t InPos = 0;
std::int16_t OutFill = 0;
std::int16_t PendingNibble = -3;
const char* TextCursor = nullptr;
BlockWriter WriteBlock = nullptr;
int LastIoError = 0;

// The table and, beside it, what makes its operations fast while giving every string the
// slot the chain-and-probe rules give it:
//  - Index: an open-addressed hash of every added string, 16 bits an entry (its slot),
//    with KeyOf holding each slot's key (prefix << 8 | suffix) to check a hit. A string
//    is found through its chain exactly when it is in the table (each string is added
//    only once and a chain never loses a slot), so any exact index finds the slot that
//    walking the chain finds. Small entries keep the index in the first-level cache.
//  - Chains only grow at their far end, and a slot joins at most one chain, so every used
//    slot belongs to one chain; ChainOf names the chain (its first slot) and ChainEnd
//    the chain's last slot, which is where FindFreeSlot would arrive by walking.
//  - UsedBits: one bit per used slot, so a probe skips 64 used slots at a time.
StringTable* Table = nullptr;
int TableCount = 0;

constexpr int kIndexBits = 14;
constexpr std::uint32_t kIndexSize = 1u << kIndexBits;
constexpr std::uint16_t kIndexEmpty = 0xFFFF;
constexpr int kNotFound = -1;
// Emptied whole by the first InitTable; later ones empty only what the last entry filled.
std::uint16_t Index[kIndexSize];
bool IndexCleared = false;
std::uint32_t IndexFilled[kTableSlots];
int IndexFillCount = 0;
std::uint32_t KeyOf[kTableSlots];
std::uint32_t LastProbe = 0;  // where the last failed lookup found an empty entry
std::uint16_t ChainOf[kTableSlots];
std::uint16_t ChainEnd[kTableSlots];
std::uint64_t UsedBits[kTableSlots / 64];
std::uint64_t FullWords = 0;  // bit k: every slot of UsedBits[k] is used

inline std::uint32_t IndexKey(int prefix, int suffix) {
  return static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(suffix);
}
inline std::uint32_t IndexHome(std::uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kIndexBits);
}

inline bool SlotUsed(int slot) { return (UsedBits[slot >> 6] >> (slot & 63)) & 1; }

// The first free slot at or after start, upward and wrapping from 4095 to 0. Called only
// while a slot is free.
int FirstFreeFrom(int start) {
  int word = start >> 6;
  std::uint64_t free_bits = ~UsedBits[word] & (~std::uint64_t{0} << (start & 63));
  if (free_bits != 0) return word * 64 + std::countr_zero(free_bits);
  // The next word with a free slot, after this one and wrapping round to it.
  std::uint64_t open_words = ~FullWords;
  std::uint64_t later = word == 63 ? 0 : open_words & (~std::uint64_t{0} << (word + 1));
  int next = std::countr_zero(later != 0 ? later : open_words);
  return next * 64 + std::countr_zero(~UsedBits[next]);
}

[[gnu::noinline]] int FindFreeSlot(int prefix, int suffix) {
  int h = HomeSlot(static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(suffix));
  if (!SlotUsed(h)) {
    ChainOf[h] = static_cast<std::uint16_t>(h);
    ChainEnd[h] = static_cast<std::uint16_t>(h);
    return h;
  }
  int chain = ChainOf[h];
  int last = ChainEnd[chain];
  int s = FirstFreeFrom((last + kProbeStep) & 0xFFF);
  Table->Next[last] = static_cast<std::int16_t>(s);
  ChainOf[s] = static_cast<std::uint16_t>(chain);
  ChainEnd[chain] = static_cast<std::uint16_t>(s);
  return s;
}

// Stores the string in the table and returns its slot (or nothing when full).
inline void StoreString(int s, int prefix, int suffix) {
  UsedBits[s >> 6] |= std::uint64_t{1} << (s & 63);
  if (UsedBits[s >> 6] == ~std::uint64_t{0}) FullWords |= std::uint64_t{1} << (s >> 6);
  Table->Used[s] = 1;
  Table->Next[s] = NoSlot;
  Table->Prefix[s] = static_cast<std::uint16_t>(prefix);
  Table->Suffix[s] = static_cast<std::uint16_t>(suffix);
  ++TableCount;
}

// Called only right after LookupString(prefix, suffix) failed: LastProbe is where the
// string goes in the index.
inline void AddString(int prefix, int suffix) {
  if (TableCount > kTableSlots - 1) return;
  int s = FindFreeSlot(prefix, suffix);
  StoreString(s, prefix, suffix);
  Index[LastProbe] = static_cast<std::uint16_t>(s);
  IndexFilled[IndexFillCount++] = LastProbe;
  KeyOf[s] = IndexKey(prefix, suffix);
}

// The slot of the string (prefix, suffix) for a prefix that is a code, or kNotFound.
inline int LookupString(int prefix, int suffix) {
  std::uint32_t key = IndexKey(prefix, suffix);
  std::uint32_t i = IndexHome(key);
  while (true) {
    int c = Index[i];
    if (c == kIndexEmpty) break;
    if (KeyOf[c] == key) return c;
    i = (i + 1) & (kIndexSize - 1);
  }
  LastProbe = i;
  return kNotFound;
}

inline int NextInputByte() {
  ++InPos;
  if (InPos > InFill) {
    if (TextLength > 0) {
      std::memcpy(InBuf, TextCursor, static_cast<std::size_t>(std::min(TextLength, std::int32_t{kChunkSize})));
      TextCursor += kChunkSize;
    }
    InFill = static_cast<std::int16_t>(TextLength < kChunkSize ? TextLength : kChunkSize);
    TextLength = TextLength > kChunkSize ? TextLength - kChunkSize : 0;
    InPos = 1;
    CollectIoStatus();
  }
  if (InFill == 0) return EndOfText;
  return static_cast<unsigned char>(InBuf[InPos - 1]);
}

inline void PutByte(int value) {
  if (OutFill >= kChunkSize) {
    WriteBlock(std::span<const char>(OutBuf, kChunkSize));
    OutputPos += kChunkSize;
    OutFill = 0;
    CollectIoStatus();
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

}  // namespace

void FreeBlock::operator()(void* block) const { std::free(block); }

TableBlock ObtainTable(const char* location) {
  void* block = std::malloc(sizeof(StringTable));
  if (block == nullptr) dos::RuntimeError(dos::kHeapExhausted, location);
  return TableBlock(static_cast<StringTable*>(block));
}

void NoteIoError(int code) {
  if (code != 0) LastIoError = code;
}

void CollectIoStatus() {
  if (LastIoError != 0) IoStatus = static_cast<std::uint16_t>(LastIoError);
  LastIoError = 0;
}

void StartCoding(BlockWriter writer) {
  WriteBlock = writer;
  TextCursor = TextBuffer;
  InPos = kChunkSize + 1;
  OutFill = 0;
  InFill = 0;
  PendingNibble = -3;
}

void InitTable(StringTable* table) {
  Table = table;
  TableCount = 0;
  std::fill(std::begin(table->Prefix), std::end(table->Prefix), FreeField);
  std::fill(std::begin(table->Suffix), std::end(table->Suffix), FreeField);
  std::fill(std::begin(table->Next), std::end(table->Next), NoSlot);
  std::fill(std::begin(table->Used), std::end(table->Used), 0);
  std::fill(std::begin(UsedBits), std::end(UsedBits), 0);
  FullWords = 0;
  if (!IndexCleared) {
    std::fill(std::begin(Index), std::end(Index), kIndexEmpty);
    IndexCleared = true;
  }
  for (int i = 0; i < IndexFillCount; ++i) Index[IndexFilled[i]] = kIndexEmpty;
  IndexFillCount = 0;
  // The one-byte strings are looked up by ByteCode, not through the index.
  for (int c = 0; c < 256; ++c) {
    int s = FindFreeSlot(NoPrefix, c);
    StoreString(s, NoPrefix, c);
  }
}

// One step of the coding loop for the byte a after the current string w.
[[gnu::noinline]] void EndString(int w, int a) {
  AddString(w, a);
  PutCode(w);
}

inline int CodeStep(int w, int a) {
  int c = LookupString(w, a);
  if (c != kNotFound) return c;
  EndString(w, a);
  return ByteCode(a);
}

void CompressStream() {
  int a = NextInputByte();
  if (a == EndOfText) return;
  int w = ByteCode(a);
  while (true) {
    // The rest of the chunk is taken here directly; NextInputByte refills at its end.
    const auto* p = reinterpret_cast<const unsigned char*>(InBuf) + InPos;
    const auto* end = reinterpret_cast<const unsigned char*>(InBuf) + InFill;
    for (; p < end; ++p) w = CodeStep(w, *p);
    InPos = InFill;
    a = NextInputByte();
    if (a == EndOfText) break;
    w = CodeStep(w, a);
  }
  PutCode(w);
}

void FinishCoding() {
  if (PendingNibble != -3) {
    PutByte(PendingNibble << 4);
    PendingNibble = -3;
  }
  if (OutFill > 0) WriteBlock(std::span<const char>(OutBuf, static_cast<std::size_t>(OutFill)));
  OutputPos += OutFill;
}

namespace {
std::vector<std::uint8_t>* MemoryPayload = nullptr;
std::vector<std::size_t>* MemoryBlocks = nullptr;

void WriteToMemory(std::span<const char> block) {
  MemoryPayload->insert(MemoryPayload->end(), block.begin(), block.end());
  if (MemoryBlocks != nullptr) MemoryBlocks->push_back(block.size());
}
}  // namespace

std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text,
                                       std::vector<std::size_t>* blocks) {
  TableBlock table = ObtainTable("CompressText, string table");
  std::vector<std::uint8_t> payload;
  MemoryPayload = &payload;
  MemoryBlocks = blocks;
  TextBuffer = reinterpret_cast<const char*>(text.data());
  TextLength = static_cast<std::int32_t>(text.size());
  OutputPos = 0;
  StartCoding(WriteToMemory);
  InitTable(table.get());
  CompressStream();
  FinishCoding();
  MemoryPayload = nullptr;
  MemoryBlocks = nullptr;
  return payload;
}
