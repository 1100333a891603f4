// The compress pass: every song text of the database coded once by the compressor into
// a new data file per partition, which then replaces the old one.
#pragma once

#include <cstddef>
#include <span>

inline constexpr std::size_t kTextBufferSize = 64000;

// text is the step's text buffer; it holds one song text at a time. Partitions that an
// earlier run of the chain finished are passed over (their progress is still shown).
void CompressTexts(std::span<char, kTextBufferSize> text);

// For a run that takes up a chain stopped in the compress pass at partition index: a
// switch to the new data file that was under way is finished when the records already
// point into the new file, else undone, so that the partition is compressed again from
// its old texts. Either way no temporary file stays.
void RecoverCompressSwitch(int index);
