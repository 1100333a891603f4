// One song's text entry in its data file: the 4-byte length, then the payload, read and
// judged without ever reading outside the file or holding more than one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compressor/lzw_decoder.h"
#include "dbtool/db_files.h"
#include "dbtool/version_file.h"

namespace chorixdb {

inline constexpr std::size_t kMaxText = 64000;
// The longest payload a text of kMaxText bytes can give: a code for every byte, two
// codes in three bytes.
inline constexpr std::size_t kMaxPayload = kMaxText * 3 / 2;

enum class EntryFault {
  kNone,
  kNoDataFile,      // the partition has no data file
  kNegativeOffset,  // DataOffset below 0
  kPastEnd,         // no room for the length field at DataOffset
  kRunsPastEnd,     // the payload runs past the end of the file
  kTooLong,         // a raw text over kMaxText, or a payload over kMaxPayload
  kBadStream,       // the strict decoder rejects the payload
  kUnknownForm,     // no known version: the payload cannot be read as a text
  kCoderOutput      // a raw text that is a compressed stream: an upgrade's output, no text
};

struct SongEntry {
  EntryFault fault = EntryFault::kNone;
  TextForm form = TextForm::kUnknown;
  std::int64_t offset = 0;
  std::int64_t stored = -1;         // payload length N, when the length field could be read
  std::string payload;              // as stored, when it lies inside the file and is not too long
  std::string text;                 // decoded (or the raw text), when fault is kNone
  compressor::DecodeResult decode;  // of a compressed payload
  // The end of the entry's bytes in the file, for a frame that starts inside it.
  std::int64_t end() const { return offset + 4 + stored; }
};

// Reads the entry at offset of data (nullptr when the partition has none). With
// decode false a compressed payload is read but not decoded.
SongEntry ReadSongEntry(const InputFile* data, WindowReader* window, std::int64_t offset, TextForm form,
                        bool decode = true);

// Under a version that stores texts raw, a text that is a compressed stream was written
// by an upgrade that did not finish (as check reports it): the entry gets kCoderOutput, so
// that the coder's bytes are never given out as a song's text.
void RejectCoderOutput(SongEntry& entry);

// "the entry at 1200 runs past the end of DATA\data.A (1234 bytes)" and so on.
std::string DescribeEntryFault(const SongEntry& entry, const InputFile* data);

// A non-empty text that the strict decoder accepts as a payload: what a text compressed
// twice decodes to.
bool IsCompressedStream(std::string_view text);

}  // namespace chorixdb
