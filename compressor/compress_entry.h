// The song-text compressor: one call appends one LZW-coded entry (4-byte length, then the
// payload) at the end of an existing data file. Caller and compressor meet only through
// the module-wide values below; CompressEntry takes no arguments and returns nothing.
#pragma once

#include <cstdint>

#include "common/short_string.h"

// Before the call: the song text, from its first byte (the caller owns the block; the
// compressor only reads it).
extern const char* TextBuffer;
// Before the call: the length of the text, 0 to 64000. Left at 0.
extern std::int32_t TextLength;
// The data file that receives the entry; it must already exist.
extern ShortString<40> OutputName;
// Before the call: the offset just after the new entry's length field (entry start + 4).
// The compressor adds the number of payload bytes it writes.
extern std::int32_t OutputPos;
// Before the call: the entry's start offset. After it: the payload length N.
extern std::int32_t EntryLength;
// After the call: the DOS error number of the call's most recent failed file operation
// (2 file not found, 3 path not found, 5 access denied, 101 failed write, ...), 0 when
// all of them succeeded. File failures never end the program here.
extern std::uint16_t IoStatus;

// Appends one entry for TextBuffer[0, TextLength) to the end of OutputName. Ends the
// program with run-time error 203 when the string table cannot be allocated.
void CompressEntry();

// Holds the file that OutputName names open for the calls of CompressEntry that follow,
// up to CloseOutput: as long as OutputName still names it, each call appends its entry
// to the open file instead of opening and closing it, with the same bytes and the same
// IoStatus. Each entry is in the file when its call returns. After OpenOutput, IoStatus
// holds the failure of the open (which every call then reports), 0 when there was none.
void OpenOutput();
// Closes the held file; IoStatus then holds the failure of the close, 0 when there was
// none. Does nothing when no file is held.
void CloseOutput();
