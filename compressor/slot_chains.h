// The slot rules (AddString and FindFreeSlot of plain_table.h) without chain walks or
// probe runs, for the coder's slot assignment and for the decoder, which place the same
// strings in the same slots:
//  - Chains only grow at their far end, and a slot joins at most one chain, so every used
//    slot belongs to one chain; ChainOf names the chain (its first slot), or is kNoChain
//    for a free slot, so that one load tells whether a home slot is used and its chain;
//    ChainEnd is the chain's last slot, which is where FindFreeSlot would arrive by
//    walking.
//  - UsedBits: one bit per used slot, so a probe skips 64 used slots at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "compressor/string_table.h"

namespace compressor {

struct SlotChains {
  static constexpr std::uint16_t kNoChain = 0xFFFF;
  std::uint16_t ChainOf[kTableSlots];
  std::uint16_t ChainEnd[kTableSlots];
  std::uint64_t UsedBits[kTableSlots / 64];
  std::uint64_t FullWords = 0;  // bit k: every slot of UsedBits[k] is used
  bool ByteChainsSet = false;   // by the first Reset

  // Empties the slots but those of the 256 one-byte strings, each in its home slot at
  // the start of a chain of its own.
  void Reset() {
    // The one-byte strings fill slots F00h to FFFh, the last four words of UsedBits.
    static_assert(ByteCode(0xE0) == 0xF00 && kTableSlots / 64 == 64);
    std::fill(std::begin(UsedBits), std::end(UsedBits) - 4, 0);
    std::fill(std::end(UsedBits) - 4, std::end(UsedBits), ~std::uint64_t{0});
    FullWords = std::uint64_t{0xF} << 60;
    std::fill(std::begin(ChainOf), std::begin(ChainOf) + ByteCode(0xE0), kNoChain);
    // Their chains stay what they are (a later string only takes a free slot), so those
    // are set once; only where each chain ends changes.
    if (!ByteChainsSet) {
      for (int s = ByteCode(0xE0); s < kTableSlots; ++s) ChainOf[s] = static_cast<std::uint16_t>(s);
      ByteChainsSet = true;
    }
    for (int s = ByteCode(0xE0); s < kTableSlots; ++s) ChainEnd[s] = static_cast<std::uint16_t>(s);
  }

  bool Used(int s) const { return ChainOf[s] != kNoChain; }

  // The first free slot at or after start, upward and wrapping from 4095 to 0, full being
  // FullWords (or a copy of it in hand). Called only while a slot is free.
  int FirstFreeFrom(int start, std::uint64_t full) const {
    int word = start >> 6;
    std::uint64_t free_bits = ~UsedBits[word] & (~std::uint64_t{0} << (start & 63));
    if (free_bits != 0) return word * 64 + std::countr_zero(free_bits);
    // The next word with a free slot, after this one and wrapping round to it.
    std::uint64_t open_words = ~full;
    std::uint64_t later = word == 63 ? 0 : open_words & (~std::uint64_t{0} << (word + 1));
    int next = std::countr_zero(later != 0 ? later : open_words);
    return next * 64 + std::countr_zero(~UsedBits[next]);
  }

  // The free slot that FindFreeSlot gives a string whose home slot is used, that slot
  // belonging to chain.
  int ProbeAfter(int chain, std::uint64_t full) const {
    return FirstFreeFrom((ChainEnd[chain] + kProbeStep) & 0xFFF, full);
  }

  // Slot s joins chain at its end (a slot that starts a chain is its own chain) and is
  // used from now on; full is FullWords or the copy in hand.
  void Take(int s, int chain, std::uint64_t& full) {
    ChainOf[s] = static_cast<std::uint16_t>(chain);
    ChainEnd[chain] = static_cast<std::uint16_t>(s);
    std::uint64_t bits = UsedBits[s >> 6] | std::uint64_t{1} << (s & 63);
    UsedBits[s >> 6] = bits;
    if (bits == ~std::uint64_t{0}) full |= std::uint64_t{1} << (s >> 6);
  }
};

}  // namespace compressor
