// The coding core of the song-text compressor: the string table with its fast index, the
// input chunks and the output blocks. It touches no file: every full output block, and
// the last one, goes to the block writer that the caller installs. CompressEntry adds the
// data file around it; CompressText codes into memory.
#pragma once

#include <cstddef>
#include <cstdint>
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
using BlockWriter = void (*)(std::span<const char> block);

// Remembers the code of a failed file operation until the next CollectIoStatus.
void NoteIoError(int code);
// IoStatus := the code of the most recent failure since the last collection. A
// collection with no new failure keeps what IoStatus holds, so that a block lost early
// in an entry is not reported as success by the later steps that went well; the caller
// clears IoStatus at the start of each entry.
void CollectIoStatus();

// Resets the input and output positions for a new entry of TextBuffer[0, TextLength)
// and installs the writer of full blocks.
void StartCoding(BlockWriter writer);
// Empties the table and enters the 256 one-byte strings. The coder keeps the slots in
// structures of its own (see lzw_coder.cc) and fills a StringTable only when asked.
void InitTable();
// The coding loop: takes the text, counting TextLength down to 0, and puts the codes.
void CompressStream();
// Puts a waiting half-byte, hands the rest of the output to the writer (when there is
// any) and adds it to OutputPos.
void FinishCoding();
// The string table as the slot rules have left it, slot by slot, after CompressStream.
void WriteTable(StringTable& table);

// Codes text into a payload in memory, through the same steps as CompressEntry but
// without a file. blocks, when given, receives the sizes of the blocks as written, and
// table_after a copy of the string table as coding left it. Sets TextBuffer, TextLength
// and OutputPos as a call of CompressEntry would.
std::vector<std::uint8_t> CompressText(std::span<const std::uint8_t> text,
                                       std::vector<std::size_t>* blocks = nullptr,
                                       StringTable* table_after = nullptr);
