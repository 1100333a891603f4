// The song-text decoder on arbitrary payloads: it gives what the straightforward
// decoder gives (reference_decoder.h); it accepts exactly what the coder writes, so an
// accepted payload re-encodes to itself; a rejected one is decoded up to its fault like
// the payload of the codes before the fault; and a bound on the text holds exactly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compressor/lzw_coder.h"
#include "compressor/lzw_decoder.h"
#include "compressor/reference_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kLongestText = 64000;  // what the coder takes

// The payload of the first n codes of payload, with the half-byte after an odd last
// code cleared.
std::vector<std::uint8_t> FirstCodes(std::span<const std::uint8_t> payload, std::size_t n) {
  std::vector<std::uint8_t> out(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>((3 * n + 1) / 2));
  if (n % 2 == 1) out.back() &= 0xF0;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> payload(data, size);
  DecodeResult decoded = DecompressEntry(payload);
  DecodeResult plain = reference::Decompress(payload);
  fuzz::Require(decoded.error == plain.error && decoded.code_number == plain.code_number && decoded.text == plain.text,
                "the decoder gives what the plain decoder gives");
  if (decoded.ok()) {
    fuzz::Require(DecompressEntry(payload, decoded.text.size()).ok(), "a text as long as the bound is accepted");
    if (!decoded.text.empty()) {
      fuzz::Require(DecompressEntry(payload, decoded.text.size() - 1).error == DecodeError::kTextTooLong,
                    "a text longer than the bound is rejected");
    }
    if (decoded.text.size() <= kLongestText) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.text.data());
      std::span<const std::uint8_t> text(bytes, decoded.text.size());
      fuzz::Require(CompressText(text) == std::vector<std::uint8_t>(payload.begin(), payload.end()),
                    "an accepted payload re-encodes to itself");
    }
    return 0;
  }
  const std::size_t codes = size / 3 * 2 + (size % 3 == 2 ? 1 : 0);
  fuzz::Require(decoded.code_number <= codes, "the fault lies within the payload's codes");
  DecodeResult before = DecompressEntry(FirstCodes(payload, decoded.code_number));
  fuzz::Require(before.ok(), "the codes before a fault are a payload of their own");
  fuzz::Require(before.text == decoded.text, "a rejected payload is decoded up to its fault");
  return 0;
}
