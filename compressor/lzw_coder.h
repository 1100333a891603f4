// The coding core of the song-text compressor: the string table with its fast index, the
// input chunks and the output blocks. It touches no file and knows no file error: every
// full output block, and the last one, goes to the sink the caller gives.
// EntryAppender (compress_entry.h) adds the data file around it; CompressText codes
// into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "compressor/string_table.h"

inline constexpr int kChunkSize = 8192;  // input chunk and output block
inline constexpr std::int16_t EndOfText = -2;

// The heap block of the string table, released when it goes out of scope.
struct FreeBlock {
  void operator()(void* block) const;
};
using TableBlock = std::unique_ptr<StringTable, FreeBlock>;
// Obtains the 28,672-byte block; ends the program with run-time error 203 when the heap
// cannot supply it.
TableBlock ObtainTable(const char* location);

// Receives payload bytes in blocks of 8192 and one final shorter block.
using BlockSink = std::function<void(std::span<const char> block)>;

namespace lzw_coder {
class Coder;
struct CoderPair;
}

// The coder: its whole state (about 530 KB: the index, the slots, the output block) in
// one object, reused from entry to entry, and a second one for the entry ahead.
//
//   LzwCoder coder;
//   std::int32_t n = coder.Code(text, [&](std::span<const char> block) { write(block); });
//   n = coder.Code(text, sink, next_text);  // faster, when the next entry is at hand
class LzwCoder {
 public:
  LzwCoder();
  ~LzwCoder();
  LzwCoder(const LzwCoder&) = delete;
  LzwCoder& operator=(const LzwCoder&) = delete;

  // Codes text (at most 64000 bytes) into one payload: every full block, and the last
  // shorter one when there is any, goes to sink as it is made. Returns the payload
  // length N. The payload depends on nothing but the text.
  std::int32_t Code(std::span<const char> text, const BlockSink& sink);
  // The same, making a start on next, the text of the call to follow: while the tables
  // fill, each byte waits for a load that the byte before it decides, and two entries
  // coded side by side wait at the same time. A Code of next that follows at once, with
  // next unchanged, finishes it (and starts on none); any other call starts afresh.
  std::int32_t Code(std::span<const char> text, const BlockSink& sink, std::span<const char> next);
  // The string table as the slot rules have left it, slot by slot, after the last Code.
  void WriteTable(StringTable& table) const;

 private:
  std::unique_ptr<lzw_coder::CoderPair> coders_;  // for a text, and for the one ahead
  lzw_coder::Coder* last_;                        // the one of the last text
  std::span<const char> started_;                 // the text ahead has started on
};

// Codes text into a payload in memory, with one coder kept for these calls. blocks, when given, receives the sizes of the
// blocks as written, and table_after a copy of the string table as coding left it. next,
// when given, is the text of the call to follow (LzwCoder::Code).
std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text,
                                       std::vector<std::size_t>* blocks = nullptr,
                                       StringTable* table_after = nullptr,
                                       std::span<const std::uint8_t> next = {});
