// The reader of a compressed song-text payload: it rebuilds the string table with the
// coder's own rules (InitTable, AddString, FindFreeSlot) and returns the text. It accepts
// exactly what the coder can write and rejects anything else without reading past the
// payload.
//
//   DecodeResult r = DecompressEntry(payload);   // the N bytes after the length field
//   if (!r.ok()) std::cerr << DescribeDecodeError(r.error) << " at code " << r.code_number;
//   else use(r.text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace compressor {

enum class DecodeError {
  kNone,
  kTruncatedCode,   // the payload ends inside a code (its length is 1 more than a multiple of 3)
  kBadPadding,      // an odd number of codes, and the last byte's low half-byte is not 0
  kUnknownCode,     // a code that names no string at that point of the entry
  kNotLongestMatch,  // the string of a code and the first byte of the next one are in the
                     // table together: a coder would have put the longer string
  kTextTooLong       // the text grows beyond the limit the caller set
};

struct DecodeResult {
  DecodeError error = DecodeError::kNone;
  std::size_t code_number = 0;  // on an error: the offending code, counted from 0
  std::string text;             // the whole text; on an error, what came before the fault
  bool ok() const { return error == DecodeError::kNone; }
};

// max_text bounds the text: a payload of under 100 KB can name strings that add up to
// hundreds of megabytes, which a reader of stored entries must not be made to hold.
DecodeResult DecompressEntry(std::span<const std::uint8_t> payload, std::size_t max_text = SIZE_MAX);

std::string_view DescribeDecodeError(DecodeError error);

}  // namespace compressor
