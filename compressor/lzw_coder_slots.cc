// The second phase of coding: the numbered strings are given their slots, in the order
// they were numbered, by the slot rules (AddString and FindFreeSlot of plain_table.h):
// a free home slot starts a chain of its own, else the string takes the first free slot
// a probe from its chain's end finds. Which strings are in the table does not depend on
// their slots, so this can wait until the numbering has run. slot_chains.h tells how
// the chains and the used slots are kept.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "compressor/lzw_coder_state.h"
#include "compressor/string_table.h"

namespace lzw_coder {

// A string to be added and its home slot as slot assignment first reads it.
struct Coder::HomeView {
  int home;
  bool used;  // the home slot
  int chain;  // that the home slot belongs to, when used
};

inline Coder::HomeView Coder::ViewHome(std::uint32_t key, int prefix) const {
  HomeView view;
  view.home = HomeSlot(static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(SuffixOfKey(key)));
  view.used = Chains.Used(view.home);
  view.chain = Chains.ChainOf[view.home];
  return view;
}

void Coder::ResetSlots() {
  Chains.Reset();
  TableCount = 256;
  // On the empty table each one-byte string lands in its free home slot, where
  // AddString would put it; those slots never change, so they are set once.
  if (!ByteSlotsSet) {
    for (int c = 0; c < 256; ++c) SlotOf[c] = static_cast<std::uint16_t>(ByteCode(c));
    ByteSlotsSet = true;
  }
}

// Adds the numbered strings to the table in their order, each where AddString and
// FindFreeSlot put it (numbering stops at 4096 strings, so a slot is always free), and
// so learns their slots. Each string's home slot is read before the string before it is
// stored, and put right by that string's slot: reads that came after those stores would
// wait for the stores' slot, and the strings would be placed one strictly after another.
void Coder::AssignSlots() {
  std::uint64_t full = Chains.FullWords;
  const int numbered = NextNumber;
  int n = TableCount;
  if (n == numbered) return;
  HomeView view = ViewHome(Lookup.KeyOf[n], SlotOf[PrefixOf(n)]);
  int last_slot = -1, last_chain = -1;  // of the string before, stored after view was read
  for (; n < numbered; ++n) {
    HomeView next{};
    int next_prefix = n + 1 < numbered ? PrefixOf(n + 1) : 0;
    bool next_needs_this = next_prefix == n;  // the next string's prefix is this one
    if (n + 1 < numbered && !next_needs_this) next = ViewHome(Lookup.KeyOf[n + 1], SlotOf[next_prefix]);

    bool taken = view.home == last_slot;
    int s = view.home;
    int chain = s;  // a free home slot starts a chain of its own
    if (view.used || taken) {
      chain = taken ? last_chain : view.chain;
      s = Chains.ProbeAfter(chain, full);
    }
    Chains.Take(s, chain, full);
    SlotOf[n] = static_cast<std::uint16_t>(s);

    last_slot = s;
    last_chain = chain;
    if (next_needs_this) {
      next = ViewHome(Lookup.KeyOf[n + 1], s);
      last_slot = -1;  // read after the stores
    }
    view = next;
  }
  Chains.FullWords = full;
  TableCount = numbered;
}

void Coder::WriteSlots(StringTable& table) const {
  std::fill(std::begin(table.Used), std::end(table.Used), 0);
  std::fill(std::begin(table.Prefix), std::end(table.Prefix), FreeField);
  std::fill(std::begin(table.Suffix), std::end(table.Suffix), FreeField);
  std::fill(std::begin(table.Next), std::end(table.Next), NoSlot);
  // Each chain's slots in the order they joined it, which is the strings' order.
  std::array<std::int16_t, kTableSlots> chain_end;
  for (int n = 0; n < TableCount; ++n) {
    int s = SlotOf[n];
    int chain = Chains.ChainOf[s];
    if (chain != s) table.Next[chain_end[static_cast<std::size_t>(chain)]] = static_cast<std::int16_t>(s);
    chain_end[static_cast<std::size_t>(chain)] = static_cast<std::int16_t>(s);
    table.Used[s] = 1;
    table.Prefix[s] = n < 256 ? NoPrefix : SlotOf[PrefixOf(n)];
    table.Suffix[s] = static_cast<std::uint16_t>(n < 256 ? n : SuffixOfKey(Lookup.KeyOf[n]));
  }
}


}  // namespace lzw_coder
