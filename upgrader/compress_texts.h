// The compress pass: every song text of the database coded once by the compressor into
// a new data file per partition, which then replaces the old one.
#pragma once

#include <cstddef>
#include <span>

namespace upgrader {

inline constexpr std::size_t kTextBufferSize = 64000;

// text is the step's text buffer; it holds one song text at a time. Partitions that an
// earlier run of the chain finished are passed over (their progress is still shown).
void CompressTexts(std::span<char, kTextBufferSize> text);

}  // namespace upgrader
