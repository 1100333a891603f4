/*
 * Resets the output state before a payload's first code and flushes what remains after its last.
 */
#include "compressor/lzw_coder_packing.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "compressor/lzw_coder.h"
#include "compressor/lzw_coder_state.h"

namespace compressor::lzw_coder {

void Coder::StartPacking(const BlockSink& sink) {
  WriteBlock = &sink;
  OutputPos = 0;
  OutFill = 0;
  PendingNibble = -3;
}

void Coder::FinishCoding() {
  if (PendingNibble != -3) {
    // After a lone code 0xABC, 0xAB is already out and 0xC goes as 0xC0.
    PutByte(PendingNibble << 4);
    PendingNibble = -3;
  }
  // PutByte hands over a full block only when another byte comes, so even 8192 bytes can wait
  // here.
  if (OutFill > 0) (*WriteBlock)(std::span<const char>(OutBuf, static_cast<std::size_t>(OutFill)));
  OutputPos += OutFill;
  WriteBlock = nullptr;
}


}  // namespace compressor::lzw_coder
