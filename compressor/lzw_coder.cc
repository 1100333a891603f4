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
// lzw_coder_state.h holds what the phases share. This file takes the text in chunks
// and runs the phases in turn. The measurements behind these choices, and what was
// tried and dropped, are in bench/README.md.
#include "compressor/lzw_coder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "compressor/lzw_coder_packing.h"
#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"
#include "platform/dos_error.h"

namespace compressor {

namespace lzw_coder {

// The next byte of the text, or kEndOfText; takes the next chunk when one is used up.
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
  if (InFill == 0) return kEndOfText;
  return static_cast<unsigned char>(InBuf[InPos - 1]);
}

// Resets the input and output positions for a new entry of text and installs the sink
// of full blocks.
void Coder::StartCoding(std::span<const char> text, const BlockSink& sink) {
  TextLength = static_cast<std::int32_t>(text.size());
  TextCursor = text.data();
  InPos = kChunkSize + 1;
  InFill = 0;
  StartPacking(sink);
}

// Empties the table and enters the 256 one-byte strings.
void Coder::InitTable() {
  ResetSlots();
  StartNumbering(TextLength);
}

// The coding loop: takes the text, counting TextLength down to 0, and puts the codes.
void Coder::CompressStream() {
  int a = NextInputByte();
  if (a == kEndOfText) return;
  std::uint32_t w = ValueOf(a);
  a = NextInputByte();
  bool full = false;
  while (a != kEndOfText && !full) {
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
  PutCodes(static_cast<std::size_t>(WaitingCount), [this](std::size_t i) { return SlotOf[WaitingCodes[i]]; });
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

std::int32_t Coder::Code(std::span<const char> text, const BlockSink& sink) {
  StartCoding(text, sink);
  InitTable();
  CompressStream();
  FinishCoding();
  return OutputPos;
}

}  // namespace lzw_coder

void FreeBlock::operator()(void* block) const { std::free(block); }

TableBlock ObtainTable(const char* location) {
  void* block = std::malloc(sizeof(StringTable));
  if (block == nullptr) dos::RuntimeError(dos::kHeapExhausted, location);
  return TableBlock(static_cast<StringTable*>(block));
}

LzwCoder::LzwCoder() : coder_(std::make_unique<lzw_coder::Coder>()) {}
LzwCoder::~LzwCoder() = default;

std::int32_t LzwCoder::Code(std::span<const char> text, const BlockSink& sink) { return coder_->Code(text, sink); }

void LzwCoder::WriteTable(StringTable& table) const { coder_->WriteSlots(table); }

std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text,
                                       std::vector<std::size_t>* blocks, StringTable* table_after) {
  // One coder for every call: its structures are reused rather than made for each text.
  static LzwCoder coder;
  std::vector<std::uint8_t> payload;
  coder.Code(std::span(reinterpret_cast<const char*>(text.data()), text.size()), [&](std::span<const char> block) {
    payload.insert(payload.end(), block.begin(), block.end());
    if (blocks != nullptr) blocks->push_back(block.size());
  });
  if (table_after != nullptr) coder.WriteTable(*table_after);
  return payload;
}

}  // namespace compressor
