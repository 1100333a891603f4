// The string table operations written out step by step, with no structure beside the
// table: chains are walked and slots probed one by one. The decoder rebuilds tables this
// way, and it is the yardstick the fast coder is measured against.
#pragma once

#include <cstdint>

#include "compressor/string_table.h"

namespace compressor::plain {

struct Table {
  StringTable slots;
  int TableCount = 0;
};

// Clears every slot and inserts the 256 one-byte strings.
void InitTable(Table& table);
// The slot a new string (prefix, suffix) would take; link_from is the chain end whose
// Next would point at it, or kNoSlot when the string takes its free home slot.
int ChooseSlot(const Table& table, std::uint16_t prefix, std::uint16_t suffix, int& link_from);
// Chooses the slot and links it into its chain.
int FindFreeSlot(Table& table, std::uint16_t prefix, std::uint16_t suffix);
// Stores a new string unless the table is full.
void AddString(Table& table, std::uint16_t prefix, std::uint16_t suffix);
// The slot holding (prefix, suffix), or kNoSlot.
int LookupString(const Table& table, std::uint16_t prefix, std::uint16_t suffix);

}  // namespace compressor::plain
