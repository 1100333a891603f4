#include "compressor/lzw_coder_packing.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "compressor/lzw_coder.h"

namespace lzw_coder {

char OutBuf[kChunkSize + 8];
std::int16_t OutFill = 0;
std::int16_t PendingNibble = -3;
std::int32_t OutputPos = 0;
const BlockSink* WriteBlock = nullptr;

void StartPacking(const BlockSink& sink) {
  WriteBlock = &sink;
  OutputPos = 0;
  OutFill = 0;
  PendingNibble = -3;
}

void FinishCoding() {
  if (PendingNibble != -3) {
    PutByte(PendingNibble << 4);
    PendingNibble = -3;
  }
  if (OutFill > 0) (*WriteBlock)(std::span<const char>(OutBuf, static_cast<std::size_t>(OutFill)));
  OutputPos += OutFill;
  WriteBlock = nullptr;
}


}  // namespace lzw_coder
