// The song-text coder on arbitrary texts of 0 to 64000 bytes: the fast coder gives the
// plain coder's payload and leaves its string table, writes its output in whole 8192-byte
// blocks and one shorter last block, and the decoder gives the text back. Cut in two
// where its first byte says, the parts coded the first with the second at hand (two
// tables filled side by side) give the plain coder's payloads too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "compressor/lzw_coder.h"
#include "compressor/lzw_decoder.h"
#include "compressor/reference_coder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> text(data, size < 64000 ? size : 64000);
  std::vector<std::size_t> blocks;
  StringTable table;
  std::vector<std::uint8_t> payload = CompressText(text, &blocks, &table);
  reference::Coding plain = reference::Compress(text);
  fuzz::Require(payload == plain.payload, "the fast coder's payload is the plain coder's");
  fuzz::Require(std::memcmp(&table, plain.table.get(), sizeof table) == 0,
                "the fast coder's string table is the plain coder's");
  fuzz::Require(std::accumulate(blocks.begin(), blocks.end(), std::size_t{0}) == payload.size(),
                "the blocks hold the payload");
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) fuzz::Require(blocks[i] == kChunkSize, "full blocks first");
  fuzz::Require(blocks.empty() || (blocks.back() > 0 && blocks.back() <= kChunkSize), "a last block of 1 to 8192");
  DecodeResult decoded = DecompressEntry(payload);
  fuzz::Require(decoded.ok(), "the decoder accepts the coder's payload");
  fuzz::Require(decoded.text == fuzz::AsText(text), "the decoder gives the text back");
  if (!text.empty()) {
    const std::size_t cut = text.size() * text[0] / 256;
    std::span<const std::uint8_t> first = text.first(cut), second = text.subspan(cut);
    fuzz::Require(CompressText(first, nullptr, nullptr, second) == reference::Compress(first).payload,
                  "a text coded with the next at hand gives the plain coder's payload");
    fuzz::Require(CompressText(second) == reference::Compress(second).payload,
                  "the text that was at hand gives the plain coder's payload");
  }
  return 0;
}
