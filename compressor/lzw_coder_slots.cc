// The second phase of coding: the numbered strings are given their slots, in the order
// they were numbered, by the slot rules (AddString and FindFreeSlot of plain_table.h):
// a free home slot starts a chain of its own, else the string takes the first free slot
// a probe from its chain's end finds. Which strings are in the table does not depend on
// their slots, so this can wait until the numbering has run.
//  - Chains only grow at their far end, and a slot joins at most one chain, so every used
//    slot belongs to one chain; ChainOf names the chain (its first slot) and ChainEnd
//    the chain's last slot, which is where FindFreeSlot would arrive by walking.
//  - UsedBits: one bit per used slot, so a probe skips 64 used slots at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"

namespace compressor::lzw_coder {

// The first free slot at or after start, upward and wrapping from 4095 to 0, full being
// FullWords. Called only while a slot is free.
inline int Coder::FirstFreeFrom(int start, std::uint64_t full) const {
  int word = start >> 6;
  std::uint64_t free_bits = ~UsedBits[word] & (~std::uint64_t{0} << (start & 63));
  if (free_bits != 0) return word * 64 + std::countr_zero(free_bits);
  // The next word with a free slot, after this one and wrapping round to it.
  std::uint64_t open_words = ~full;
  std::uint64_t later = word == 63 ? 0 : open_words & (~std::uint64_t{0} << (word + 1));
  int next = std::countr_zero(later != 0 ? later : open_words);
  return next * 64 + std::countr_zero(~UsedBits[next]);
}

// A string to be added and its home slot as slot assignment first reads it.
struct Coder::HomeView {
  int home;
  bool used;  // the home slot
  int chain;  // that the home slot belongs to, when used
};

inline Coder::HomeView Coder::ViewHome(std::uint32_t key, int prefix) const {
  HomeView view;
  view.home = HomeSlot(static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(SuffixOfKey(key)));
  view.used = (UsedBits[view.home >> 6] >> (view.home & 63) & 1) != 0;
  view.chain = ChainOf[view.home];
  return view;
}

void Coder::ResetSlots() {
  // The one-byte strings fill slots F00h to FFFh, the last four words of UsedBits.
  static_assert(ByteCode(0xE0) == 0xF00 && kTableSlots / 64 == 64);
  std::fill(std::begin(UsedBits), std::end(UsedBits) - 4, 0);
  std::fill(std::end(UsedBits) - 4, std::end(UsedBits), ~std::uint64_t{0});
  FullWords = std::uint64_t{0xF} << 60;
  TableCount = 256;
  // On the empty table each one-byte string lands in its free home slot, where
  // AddString would put it, and starts a chain there. Their slots and chains stay what
  // they are (a later string takes a free slot), so those are set once; only where each
  // chain ends changes.
  if (!ByteSlotsSet) {
    for (int c = 0; c < 256; ++c) {
      int s = ByteCode(c);
      ChainOf[s] = static_cast<std::uint16_t>(s);
      SlotOf[c] = static_cast<std::uint16_t>(s);
    }
    ByteSlotsSet = true;
  }
  for (int s = ByteCode(0xE0); s < kTableSlots; ++s) ChainEnd[s] = static_cast<std::uint16_t>(s);
}

// Adds the numbered strings to the table in their order, each where AddString and
// FindFreeSlot put it (numbering stops at 4096 strings, so a slot is always free), and
// so learns their slots. Each string's home slot is read before the string before it is
// stored, and put right by that string's slot: reads that came after those stores would
// wait for the stores' slot, and the strings would be placed one strictly after another.
void Coder::AssignSlots() {
  std::uint64_t full = FullWords;
  const int numbered = NextNumber;
  int n = TableCount;
  if (n == numbered) return;
  HomeView view = ViewHome(Lookup.KeyOf[n], SlotOf[PrefixOfKey(Lookup.KeyOf[n])]);
  int last_slot = -1, last_chain = -1;  // of the string before, stored after view was read
  for (; n < numbered; ++n) {
    HomeView next{};
    int next_prefix = n + 1 < numbered ? PrefixOfKey(Lookup.KeyOf[n + 1]) : 0;
    bool next_needs_this = next_prefix == n;  // the next string's prefix is this one
    if (n + 1 < numbered && !next_needs_this) next = ViewHome(Lookup.KeyOf[n + 1], SlotOf[next_prefix]);

    bool taken = view.home == last_slot;
    int s = view.home;
    int chain = s;  // a free home slot starts a chain of its own
    if (view.used || taken) {
      chain = taken ? last_chain : view.chain;
      int last = ChainEnd[chain];
      s = FirstFreeFrom((last + kProbeStep) & 0xFFF, full);
    }
    ChainOf[s] = static_cast<std::uint16_t>(chain);
    ChainEnd[chain] = static_cast<std::uint16_t>(s);
    std::uint64_t bits = UsedBits[s >> 6] | std::uint64_t{1} << (s & 63);
    UsedBits[s >> 6] = bits;
    if (bits == ~std::uint64_t{0}) full |= std::uint64_t{1} << (s >> 6);
    SlotOf[n] = static_cast<std::uint16_t>(s);

    last_slot = s;
    last_chain = chain;
    if (next_needs_this) {
      next = ViewHome(Lookup.KeyOf[n + 1], s);
      last_slot = -1;  // read after the stores
    }
    view = next;
  }
  FullWords = full;
  TableCount = numbered;
}

void Coder::WriteSlots(StringTable& table) const {
  std::fill(std::begin(table.Used), std::end(table.Used), 0);
  std::fill(std::begin(table.Prefix), std::end(table.Prefix), kFreeField);
  std::fill(std::begin(table.Suffix), std::end(table.Suffix), kFreeField);
  std::fill(std::begin(table.Next), std::end(table.Next), kNoSlot);
  // Each chain's slots in the order they joined it, which is the strings' order.
  std::array<std::int16_t, kTableSlots> chain_end;
  for (int n = 0; n < TableCount; ++n) {
    int s = SlotOf[n];
    int chain = ChainOf[s];
    if (chain != s) table.Next[chain_end[static_cast<std::size_t>(chain)]] = static_cast<std::int16_t>(s);
    chain_end[static_cast<std::size_t>(chain)] = static_cast<std::int16_t>(s);
    table.Used[s] = 1;
    table.Prefix[s] = n < 256 ? kNoPrefix : SlotOf[PrefixOfKey(Lookup.KeyOf[n])];
    table.Suffix[s] = static_cast<std::uint16_t>(n < 256 ? n : SuffixOfKey(Lookup.KeyOf[n]));
  }
}


}  // namespace compressor::lzw_coder
