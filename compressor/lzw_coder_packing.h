// The last step of coding: codes of 12 bits go out two to three bytes, most significant
// bits first, into blocks of 8192 bytes that go to the sink as they fill. A lone last
// code leaves a half-byte that FinishCoding puts. The loops of the other phases put
// their codes through these inline, so they are here in a header (StartPacking and
// FinishCoding in lzw_coder_packing.cc).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "compressor/lzw_coder.h"
#include "compressor/lzw_coder_state.h"

namespace compressor::lzw_coder {

inline void Coder::PutByte(int value) {
  if (OutFill >= kChunkSize) {
    (*WriteBlock)(std::span<const char>(OutBuf, kChunkSize));
    OutputPos += kChunkSize;
    OutFill = 0;
  }
  ++OutFill;
  OutBuf[OutFill - 1] = static_cast<char>(value & 0xFF);
}

inline void Coder::PutCode(int code) {
  if (PendingNibble == -3) {
    PutByte((code >> 4) & 0xFF);
    PendingNibble = static_cast<std::int16_t>(code & 0x0F);
  } else {
    PutByte(((PendingNibble << 4) & 0xFF0) + ((code >> 8) & 0x0F));
    PutByte(code & 0xFF);
    PendingNibble = -3;
  }
}

// PutCode for n codes, code(i) giving the i-th: whole pairs go straight into OutBuf while
// they fit, so that only the codes at a block's end take the byte-by-byte path.
template <class CodeOf>
void Coder::PutCodes(std::size_t n, CodeOf code) {
  std::size_t i = 0;
  if (PendingNibble != -3 && i < n) PutCode(code(i++));
  while (n - i >= 2) {
    std::size_t pairs = std::min((n - i) / 2, static_cast<std::size_t>(kChunkSize - OutFill) / 3);
    if (pairs == 0) {
      PutCode(code(i));
      PutCode(code(i + 1));
      i += 2;
      continue;
    }
    char* out = OutBuf + OutFill;
    std::size_t k = 0;
    for (; k + 2 <= pairs; k += 2, i += 4, out += 6) {
      std::uint64_t codes = std::uint64_t{code(i)} << 36 | std::uint64_t{code(i + 1)} << 24 |
                            std::uint64_t{code(i + 2)} << 12 | std::uint64_t{code(i + 3)};
      std::uint64_t bytes = __builtin_bswap64(codes << 16);  // most significant bits first
      std::memcpy(out, &bytes, sizeof bytes);
    }
    for (; k < pairs; ++k, i += 2, out += 3) {
      std::uint32_t bytes = __builtin_bswap32((std::uint32_t{code(i)} << 12 | std::uint32_t{code(i + 1)}) << 8);
      std::memcpy(out, &bytes, sizeof bytes);
    }
    OutFill = static_cast<std::int16_t>(OutFill + 3 * pairs);
  }
  if (i < n) PutCode(code(i));
}


}  // namespace compressor::lzw_coder
