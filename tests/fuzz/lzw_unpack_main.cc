// The song-text decoder as a filter, for the process-level fuzz drivers: reads payloads
// from standard input, each as a data-file entry (4-byte little-endian length, then the
// bytes), and writes for each one byte 1 and the decoded text in the same framing, or
// one byte 0 when the decoder rejects the payload or its text is longer than a song
// text can be (64000 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compressor/lzw_decoder.h"

using compressor::DecodeResult;
using compressor::DecompressEntry;

namespace {

constexpr std::size_t kLongestText = 64000;

bool ReadExactly(void* into, std::size_t n) { return std::fread(into, 1, n, stdin) == n; }

std::uint32_t Le32(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

int main() {
  unsigned char field[4];
  std::vector<std::uint8_t> payload;
  while (ReadExactly(field, 4)) {
    payload.resize(Le32(field));
    if (!ReadExactly(payload.data(), payload.size())) return 1;
    DecodeResult decoded = DecompressEntry(payload, kLongestText);
    if (!decoded.ok()) {
      std::fputc(0, stdout);
      continue;
    }
    auto n = static_cast<std::uint32_t>(decoded.text.size());
    const unsigned char out[5] = {1, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    std::fwrite(out, 1, sizeof out, stdout);
    std::fwrite(decoded.text.data(), 1, decoded.text.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
