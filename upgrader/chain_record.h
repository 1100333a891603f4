// The record of a running upgrade chain, DATA\upgrade.$$$. It exists from just before the
// chain's first change (of DATA\ or of the version file) to the version file written by
// its last step, and says how far the chain has come: a run after a failure, a crash or a
// power cut goes on from there, so that no work is done twice (a partition compressed
// again, a second marker) and none is skipped (the later steps after the first has
// already written the final version text).
//
// Each change of the record is durable before the step it guards begins: the record is
// written whole to DATA\newchain.$$$, synced, renamed over DATA\upgrade.$$$, and the
// directory DATA is synced. So a power cut leaves the old record or the new one, never a
// part of either.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "upgrader/temporary_names.h"

namespace upgrader {

// The work of a step in its order; kFinish is what follows the passes (the marker, the
// version file).
enum class Stage : std::uint8_t { kCompress, kNames, kFinish };

// A place in the chain: the step (0 beta to 1.0 ... 3 1.2 to 1.3), the work in it and the
// partition (its index in kPartitions; 27 when the pass is over).
struct ChainPoint {
  int step = 0;
  Stage stage = Stage::kCompress;
  int partition = 0;
  auto operator<=>(const ChainPoint&) const = default;
};

namespace chain {

// Reads the record of an unfinished chain, if there is one. An empty record (a run that
// stopped right after creating it) counts as none; one that is not a chain record ends
// the program with run-time error 100, since nothing can be said of the database then.
bool Load();
// A new chain that starts at first_step. Its record is created at its first change.
void Begin(int first_step);
// The record is on the disk from here on, for a change outside DATA\ that the chain
// guards (the version file). Without a DATA directory there is nothing to guard.
void Ensure();

// The first step of the chain, and the point where this run took it up.
int FirstStep();
ChainPoint ResumePoint();

// The step that is running; every step sets it first.
void EnterStep(int step);
// Whether the work at (the running step, stage, partition) was done by an earlier run.
bool Done(Stage stage, int partition);
// Records that the work from (the running step, stage, partition) on is still to do;
// the work before it is done and on the disk.
void Reach(Stage stage, int partition);
// Records point as the place to go on from, for the recovery of a half-done partition.
void Settle(ChainPoint point);

// The record number at which the deletion marker goes: count, the album file's record
// count, kept in the record, or the number a previous run kept, so that a resumed run
// writes the marker over the same record and never appends a second one.
std::int32_t MarkerRecord(std::int32_t count);

// The running step has written the version file: on to the next step. After the last,
// the version file is synced (every other file the chain changed already is) and the
// record removed, so that a finished upgrade stays finished.
void StepDone();

}  // namespace chain

}  // namespace upgrader
