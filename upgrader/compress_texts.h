// The compress pass: every song text of the database coded once by the compressor into
// a new data file per partition, which then replaces the old one.
#pragma once

#include <cstddef>
#include <span>

#include "upgrader/chain_record.h"

inline constexpr std::size_t kTextBufferSize = 64000;

// text is the step's text buffer; it holds one song text at a time. Partitions that an
// earlier run of the chain finished are passed over (their progress is still shown).
void CompressTexts(std::span<char, kTextBufferSize> text);

// For a run that takes up a chain that began with the compress pass, stopped at resume:
// a switch to the new data file that was under way is finished when the records already
// point into the new file, else undone (no temporary file stays); partitions that a
// chain record lagging behind after a power loss names as not done, but whose data
// file is already the pass's output, are taken as done; and the song records of every
// switched partition get the offsets of their entries back if the disk lost them.
void RecoverCompressPass(ChainPoint resume);
