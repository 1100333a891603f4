// The switch of a partition to its new data file, and what a run after a failure, a
// crash or a power cut does with a switch it finds under way.
//
// A power cut keeps of a file only the bytes written up to its last sync, and of a
// directory the names changed up to its last sync (the later ones, if any, in the order
// they were made). So everything a later step or a rerun trusts is synced before the
// step that relies on it. The on-disk states of partition L, in order; all along, the
// chain record (chain_record.h) durably names (compress pass, L), and every partition
// before L is switched and on the disk:
//
//  1. Untouched: data.L and songs.L as they were; DATA\data.$$$ absent, or being
//     written. No copy of the records.
//  2. New data file complete: DATA\data.$$$ holds every entry, synced.
//  3. Old offsets saved: DATA\records.$$$ is a complete copy of songs.L marked L, synced,
//     and DATA\ is synced, so both new names are on the disk. A copy without its trailer
//     is no copy: nothing was changed before it was complete.
//  4. Records point into the new file: songs.L holds the new offsets, synced.
//  5. Old data file linked aside: DATA\olddata.$$$ is a second name of data.L.
//  6. Old name gone: data.L deleted; olddata.$$$ holds the old texts, data.$$$ the new.
//  7. Switched: data.$$$ renamed to data.L; DATA\ synced.
//  8. Passed: the chain record names the partition after L; then olddata.$$$ and the copy
//     are deleted, in that order.
//
// What a run that finds the chain record at L does:
//  - no complete copy (1, 2): DATA\data.$$$ is deleted and L is compressed from its start;
//  - a copy of L and data.$$$ beside data.L (3 to 5): rolled back: olddata.$$$ deleted,
//    the records written back from the copy and synced, the copy deleted, then data.$$$
//    (the copy goes first: a copy beside a data.L without data.$$$ means state 7); L is
//    then compressed from its start;
//  - a copy of L, data.$$$ and no data.L (6): forward, since the records were synced
//    before data.L was deleted: data.$$$ renamed to data.L (state 7);
//  - a copy of L and data.L without data.$$$ (7): DATA\ synced, chain record moved past L;
//  - a copy of a partition before L, or a chain record past the compress pass (8): that
//    partition's switch is on the disk; its olddata.$$$ and copy are deleted;
//  - a copy of a partition after L: no run of this program leaves one. Nothing is
//    touched; run-time error 100.
// A failed delete or rename of the switch puts the old data file and offsets back the
// same way before it is reported (from state 6, olddata.$$$ is renamed back to data.L
// and DATA\ synced first, so that the records are never older than the file they name).
// On a file system without links there is no olddata.$$$: a failed rename is then
// reported as it is, in state 6, which the next run takes forward.
#pragma once

#include <cstdint>
#include <span>

#include "upgrader/chain_record.h"

namespace upgrader {

// Takes partition L from state 2 to state 8; offsets are the entries' offsets in
// DATA\data.$$$, in the order of the song records. The old data file is closed.
void SwitchPartition(char partition, std::span<const std::int32_t> offsets);

// For a run that takes up a chain stopped at resume: brings a switch under way to state
// 1 or 8 as above, and deletes what a finished switch left.
void RecoverCompressPass(ChainPoint resume);

}  // namespace upgrader
