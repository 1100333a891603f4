/*
 * Keeps a string table in which a string's code is the number of its slot: a hash picks the home
 * slot, and strings that collide are chained through Next. AddString takes its slot from
 * FindFreeSlot, which leaves the choice to ChooseSlot and adds only the link; LookupString follows
 * the same chains. InitTable has to run before the others.
 */
#include "compressor/plain_table.h"

namespace compressor::plain {

void InitTable(Table& table) {
  table.TableCount = 0;
  StringTable& t = table.slots;
  for (int slot = 0; slot < kTableSlots; ++slot) {
    t.Prefix[slot] = kFreeField;
    t.Suffix[slot] = kFreeField;
    t.Next[slot] = kNoSlot;
    t.Used[slot] = 0;
  }
  for (int c = 0; c < 256; ++c) AddString(table, kNoPrefix, static_cast<std::uint16_t>(c));
}

int ChooseSlot(const Table& table, std::uint16_t prefix, std::uint16_t suffix, int& link_from) {
  const StringTable& t = table.slots;
  int h = HomeSlot(prefix, suffix);
  link_from = kNoSlot;
  if (t.Used[h] == 0) return h;
  int last = h;
  while (t.Next[last] != kNoSlot) last = t.Next[last];
  // A chain that ends in slot 4000 starts its probe at slot 5, since 4101 wraps past 4095. The
  // probe ends only if some slot is free, so callers check for a full table first.
  int s = (last + kProbeStep) & 0xFFF;
  while (t.Used[s] != 0) s = (s + 1) & 0xFFF;
  link_from = last;
  return s;
}

int FindFreeSlot(Table& table, std::uint16_t prefix, std::uint16_t suffix) {
  int link_from;
  int s = ChooseSlot(table, prefix, suffix, link_from);
  if (link_from != kNoSlot) table.slots.Next[link_from] = static_cast<std::int16_t>(s);
  return s;
}

void AddString(Table& table, std::uint16_t prefix, std::uint16_t suffix) {
  if (table.TableCount > kTableSlots - 1) return;
  int s = FindFreeSlot(table, prefix, suffix);
  StringTable& t = table.slots;
  t.Used[s] = 1;
  t.Next[s] = kNoSlot;
  t.Prefix[s] = prefix;
  t.Suffix[s] = suffix;
  ++table.TableCount;
}

int LookupString(const Table& table, std::uint16_t prefix, std::uint16_t suffix) {
  const StringTable& t = table.slots;
  int h = HomeSlot(prefix, suffix);
  while (true) {
    if (t.Prefix[h] == prefix && t.Suffix[h] == suffix) return h;
    h = t.Next[h];
    if (h == kNoSlot) return kNoSlot;
  }
}

}  // namespace compressor::plain
