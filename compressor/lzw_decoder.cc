// The song-text decoder. Every code's string already lies in the text decoded so far:
// a string added after a code is that code's string, where it was just written, and
// one byte more. So each slot keeps where its string first lay and how long it is, and
// a code is copied from there instead of being spelled out along its prefix chain. The
// table itself is not kept: only what the rules that place a string need (slot_chains.h)
// and a bit per (prefix, suffix) pair in the table, for the test that a code is the
// longest match. reference_decoder.h is the straightforward version it is tested
// against.
#include "compressor/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "compressor/slot_chains.h"
#include "compressor/string_table.h"

namespace {

// The k-th 12-bit code of a payload, two in three bytes, most significant bits first.
int CodeAt(const std::uint8_t* payload, std::size_t k) {
  const std::uint8_t* b = payload + k / 2 * 3;
  return k % 2 == 0 ? b[0] << 4 | b[1] >> 4 : (b[1] & 0x0F) << 8 | b[2];
}

// What decoding needs, kept from payload to payload so that nothing large is cleared or
// allocated for each.
class Decoder {
 public:
  Decoder();
  DecodeResult Decode(std::span<const std::uint8_t> payload, std::size_t max_text);

 private:
  // The buffer holds the 256 one-byte strings' bytes, then the text. A string is copied
  // 16 bytes at a time and may write up to kSlack bytes past its end, which the next one
  // writes over.
  static constexpr std::size_t kTextAt = 256;
  static constexpr std::size_t kSlack = 16;
  static constexpr std::size_t kKeptBuffer = 1 << 20;  // a larger one is given back after the call

  void Start();
  // The string added after code prev (decoded at prev_at) and before code: checks that
  // code is one the coder could have put there, then adds the string.
  DecodeError Extend(int prev, std::size_t prev_at, int code);
  void Append(int code, std::size_t at);
  static std::size_t PairBit(int prefix, int suffix) { return static_cast<std::size_t>(prefix) << 8 | static_cast<std::size_t>(suffix); }
  bool HasPair(std::size_t bit) const { return (pairs_[bit / 64] >> (bit % 64) & 1) != 0; }

  std::size_t start_[kTableSlots];    // where each used slot's string lies in buffer_
  std::uint32_t length_[kTableSlots];
  SlotChains chains_;
  int count_ = 256;  // strings in the table
  // One bit per (prefix slot, suffix) in the table; added_ lists those set, to clear.
  std::uint64_t pairs_[kTableSlots * 256 / 64] = {};
  std::uint32_t added_[kTableSlots];
  std::vector<char> buffer_;
};

Decoder::Decoder() {
  for (int c = 0; c < 256; ++c) {
    start_[ByteCode(c)] = static_cast<std::size_t>(c);
    length_[ByteCode(c)] = 1;
  }
}

void Decoder::Start() {
  chains_.Reset();
  for (int i = 0; i < count_ - 256; ++i) pairs_[added_[i] / 64] = 0;
  count_ = 256;
  if (buffer_.empty()) {
    buffer_.resize(kTextAt + 64000 + kTableSlots + kSlack);
    for (int c = 0; c < 256; ++c) buffer_[static_cast<std::size_t>(c)] = static_cast<char>(c);
  }
}

DecodeError Decoder::Extend(int prev, std::size_t prev_at, int code) {
  const bool known = chains_.Used(code);
  // Only the string being added now may be unknown: prev followed by its own first byte,
  // in the slot it is about to take.
  const auto byte = static_cast<unsigned char>(buffer_[start_[known ? code : prev]]);
  const bool full = count_ == kTableSlots;
  const int home = HomeSlot(static_cast<std::uint16_t>(prev), byte);
  int slot = home, chain = home;  // a free home slot starts a chain of its own
  if (!full && chains_.Used(home)) {
    chain = chains_.ChainOf[home];
    slot = chains_.ProbeAfter(chain, chains_.FullWords);
  }
  if (!known && (full || slot != code)) return DecodeError::kUnknownCode;
  const std::size_t bit = PairBit(prev, byte);
  if (HasPair(bit)) return DecodeError::kNotLongestMatch;
  if (full) return DecodeError::kNone;
  chains_.Take(slot, chain, chains_.FullWords);
  start_[slot] = prev_at;
  length_[slot] = length_[prev] + 1;
  pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  added_[count_++ - 256] = static_cast<std::uint32_t>(bit);
  return DecodeError::kNone;
}

// Copies the string of code to at. Its first place ends at or before at, or one byte
// after it (the string just added, used at once): a copy byte by byte from the front
// repeats that byte as the coder's string has it. Beyond 16 bytes apart the wide copy
// reads nothing it has not written.
void Decoder::Append(int code, std::size_t at) {
  const std::size_t n = length_[code];
  if (buffer_.size() < at + n + kSlack) buffer_.resize(std::max(2 * buffer_.size(), at + n + kSlack));
  char* to = buffer_.data() + at;
  const char* from = buffer_.data() + start_[code];
  if (static_cast<std::size_t>(to - from) >= kSlack) {
    for (std::size_t i = 0; i < n; i += kSlack) std::memcpy(to + i, from + i, kSlack);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

DecodeResult Decoder::Decode(std::span<const std::uint8_t> payload, std::size_t max_text) {
  Start();
  DecodeResult result;
  // A payload ends with whole codes, or one code and a zero half-byte.
  const std::size_t whole = payload.size() / 3;
  DecodeError tail = DecodeError::kNone;
  bool odd_code = false;
  if (payload.size() % 3 == 1) tail = DecodeError::kTruncatedCode;
  if (payload.size() % 3 == 2) {
    odd_code = (payload[whole * 3 + 1] & 0x0F) == 0;
    if (!odd_code) tail = DecodeError::kBadPadding;
  }
  const std::size_t codes = whole * 2 + (odd_code ? 1 : 0);

  std::size_t at = kTextAt;  // where the next string goes
  std::size_t prev_at = 0;
  int prev = NoSlot;
  for (std::size_t k = 0; k < codes; ++k) {
    const int code = CodeAt(payload.data(), k);
    DecodeError error = DecodeError::kNone;
    if (prev == NoSlot) {
      if (!chains_.Used(code)) error = DecodeError::kUnknownCode;
    } else {
      error = Extend(prev, prev_at, code);
    }
    if (error == DecodeError::kNone) {
      Append(code, at);
      prev_at = at;
      at += length_[code];
      // The text handed back with this fault holds the string that passed the limit.
      if (at - kTextAt > max_text) error = DecodeError::kTextTooLong;
    }
    if (error != DecodeError::kNone) {
      result.error = error;
      result.code_number = k;
      break;
    }
    prev = code;
  }
  result.text.assign(buffer_.data() + kTextAt, at - kTextAt);
  if (result.ok() && tail != DecodeError::kNone) {
    result.error = tail;
    result.code_number = codes;
  }
  if (buffer_.size() > kKeptBuffer) buffer_ = {};
  return result;
}

}  // namespace

DecodeResult DecompressEntry(std::span<const std::uint8_t> payload, std::size_t max_text) {
  // One decoder for each thread, reused: its pair bits alone are 128 KiB.
  thread_local auto decoder = std::make_unique<Decoder>();
  return decoder->Decode(payload, max_text);
}

std::string_view DescribeDecodeError(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "no error";
    case DecodeError::kTruncatedCode:
      return "the payload ends inside a code";
    case DecodeError::kBadPadding:
      return "the half-byte after the last code is not zero";
    case DecodeError::kUnknownCode:
      return "a code names no string at its place";
    case DecodeError::kNotLongestMatch:
      return "a code is followed by a string that extends it in the table";
    case DecodeError::kTextTooLong:
      return "the text grows beyond its limit";
  }
  return "unknown error";
}
