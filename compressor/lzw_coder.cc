// The song-text coder: LZW with 12-bit codes over a table of 4096 slots, each code the
// slot of its string. The stored format fixes every code: the hash, the chain-then-probe
// rule and the order of insertion decide each string's slot. It does not fix how the
// coder finds strings, and that is where its speed comes from. The yardstick is
// plain_table.h (chains walked and slots probed one by one, as the decoder does it):
// reference_coder.h codes with it, and the tests hold this coder's payload and table to
// its on random, narrow-alphabet (table-filling) and song-text inputs of 0 to 64000
// bytes.
//
// Which strings enter the table, and so where each code ends, does not depend on their
// slots. So coding runs in phases, each in a file of its own:
//  - Filling (lzw_coder_filling.cc): until the table is full, the strings are numbered
//    in order of addition (a byte's number is the byte, the added strings count from
//    256) and found through a sparse open-addressed index; the codes wait as numbers.
//    An index entry holds a string's value, its number times four: at once the byte
//    offset of its key in KeyOf and the start of its children's home entries, so that
//    from one lookup to the next there is an XOR and a load, no shift and no multiply.
//    The loop takes one path whether a string is found or not.
//  - Slot assignment (lzw_coder_slots.cc): the numbered strings get their slots in that
//    same order, by the slot rules, from a chain end per chain and a bitmap of used
//    slots instead of chain walks and probe runs. The table block itself is neither
//    cleared nor filled while coding; WriteTable writes it out from these structures
//    when asked (the tests).
//  - Full table (lzw_coder_parts.cc): once the table is full (after about 16 KB of a
//    64000-byte song text) it no longer changes, and the rest is cut into four parts
//    coded side by side without a branch on found / not found, each part's codes taken
//    from the first string start it shares with the true parse.
//  - Code packing (lzw_coder_packing.h): the codes, two to three bytes, four at a time
//    into one eight-byte store, in blocks of 8192 bytes handed to the sink.
// While the table fills, each byte waits for the index load of the byte before it. When
// the caller has the next entry at hand, a second coder fills its table in the same loop
// (FillSideBySide), so that the two entries' waits overlap; that entry's codes are put by
// the call that follows. Nothing is put before the slots are known, so the sink sees each
// entry whole and in turn.
// lzw_coder_state.h holds what the phases share. This file takes the text in chunks
// and runs the phases in turn: Start up to the slots, Finish from the first code put. The measurements behind these choices, and what was
// tried and dropped, are in bench/README.md.
#include "compressor/lzw_coder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "compressor/lzw_coder_packing.h"
#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"
#include "platform/dos_error.h"

namespace lzw_coder {

// The next byte of the text, or EndOfText; takes the next chunk when one is used up.
inline int Coder::NextInputByte() {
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

// Resets the input for a new entry of text.
void Coder::StartInput(std::span<const char> text) {
  TextLength = static_cast<std::int32_t>(text.size());
  TextCursor = text.data();
  InPos = kChunkSize + 1;
  InFill = 0;
}

// Empties the table and enters the 256 one-byte strings.
void Coder::InitTable(std::int64_t index_for) {
  ResetSlots();
  StartNumbering(index_for);
}

// Starts on a new entry of text: an empty table, with an index sized for a text of
// index_for bytes, and the text's first byte taken, the first string's start, when there
// is one (Begun).
void Coder::Begin(std::span<const char> text, std::int64_t index_for) {
  StartInput(text);
  InitTable(index_for);
  int a = NextInputByte();
  Begun = a != EndOfText;
  if (Begun) Current = ValueOf(a);
}

// Takes the text after its first byte, counting TextLength down to 0, until its end or
// until the table is full.
void Coder::FillTable() {
  std::uint32_t w = Current;
  bool full = NextNumber == kTableSlots;
  while (!full) {
    // The rest of the chunk is taken here directly; NextInputByte refills at its end.
    const auto* chunk = reinterpret_cast<const unsigned char*>(InBuf);
    const unsigned char* stop = CodeWhileFilling(w, chunk + InPos, chunk + InFill);
    InPos = static_cast<std::int16_t>(stop - chunk);
    full = NextNumber == kTableSlots;
    if (full) break;
    int a = NextInputByte();
    if (a == EndOfText) break;
    std::uint32_t c = FindString(w, a);
    if (c != kIndexEmpty) {
      w = c;
    } else {
      w = EndString(w, a);
      full = NextNumber == kTableSlots;
    }
  }
  Current = w;
  Full = full;
}

// Everything before the first code is put: the table filled and its strings' slots known.
void Coder::Start(std::span<const char> text) {
  Begin(text, static_cast<std::int64_t>(text.size()));
  if (!Begun) return;
  FillTable();
  AssignSlots();
}

// Puts the codes of the filling, then codes the rest of the text with the full table.
void Coder::PutStream() {
  PutCodes(static_cast<std::size_t>(Added()), [this](std::size_t i) { return SlotOf[WaitingCodes[i]]; });
  if (Full) {
    // The rest of the text, from the byte after the one taken last, follows the chunk.
    const auto* chunk_start = reinterpret_cast<const unsigned char*>(InBuf);
    std::size_t rest = static_cast<std::size_t>(InFill - InPos) + static_cast<std::size_t>(TextLength);
    CodeWithFullTable(Current, chunk_start + InPos, rest);
    TextCursor += TextLength;
    TextLength = 0;
    InPos = InFill = 0;
    return;
  }
  PutCode(SlotOf[NumberOf(Current)]);
}

void Coder::StartTwo(CoderPair& pair, std::span<const char> text, std::span<const char> next) {
  Coder& first = pair.first;
  Coder& second = pair.ahead;
  if (text.empty() || next.empty()) {
    first.Start(text);
    second.Start(next);
    return;
  }
  // Both with the full index, which the loop side by side reaches with one constant mask.
  first.Begin(text, kTableSlots);
  second.Begin(next, kTableSlots);
  FillSideBySide(pair);
  for (Coder* c : {&first, &second}) {
    c->FillTable();
    c->AssignSlots();
  }
}

std::int32_t Coder::Finish(const BlockSink& sink) {
  StartPacking(sink);
  if (Begun) PutStream();
  FinishCoding();
  return OutputPos;
}

std::int32_t Coder::Code(std::span<const char> text, const BlockSink& sink) {
  Start(text);
  return Finish(sink);
}

}  // namespace lzw_coder

void FreeBlock::operator()(void* block) const { std::free(block); }

TableBlock ObtainTable(const char* location) {
  void* block = std::malloc(sizeof(StringTable));
  if (block == nullptr) dos::RuntimeError(dos::kHeapExhausted, location);
  return TableBlock(static_cast<StringTable*>(block));
}

LzwCoder::LzwCoder() : coders_(std::make_unique<lzw_coder::CoderPair>()), last_(&coders_->first) {}
LzwCoder::~LzwCoder() = default;

std::int32_t LzwCoder::Code(std::span<const char> text, const BlockSink& sink) { return Code(text, sink, {}); }

std::int32_t LzwCoder::Code(std::span<const char> text, const BlockSink& sink, std::span<const char> next) {
  const bool started = started_.data() != nullptr && text.data() == started_.data() && text.size() == started_.size();
  started_ = {};
  if (started) {
    last_ = &coders_->ahead;
    return last_->Finish(sink);
  }
  last_ = &coders_->first;
  if (next.data() == nullptr) return last_->Code(text, sink);
  lzw_coder::Coder::StartTwo(*coders_, text, next);
  started_ = next;
  return last_->Finish(sink);
}

void LzwCoder::WriteTable(StringTable& table) const { last_->WriteSlots(table); }

std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text, std::vector<std::size_t>* blocks,
                                       StringTable* table_after, std::span<const std::uint8_t> next) {
  // One coder for every call: its structures are reused rather than made for each text.
  static LzwCoder coder;
  std::vector<std::uint8_t> payload;
  auto chars = [](std::span<const std::uint8_t> bytes) {
    return std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  auto sink = [&](std::span<const char> block) {
    payload.insert(payload.end(), block.begin(), block.end());
    if (blocks != nullptr) blocks->push_back(block.size());
  };
  coder.Code(chars(text), sink, chars(next));
  if (table_after != nullptr) coder.WriteTable(*table_after);
  return payload;
}
