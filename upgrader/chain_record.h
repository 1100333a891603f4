// The record of a running upgrade chain, DATA\upgrade.$$$. It exists from the chain's
// first change of the database to the version file written by its last step, and says
// how far the chain has come: a run after a failure or a crash goes on from there, so
// that no work is done twice (a partition compressed again, a name re-capitalised again,
// a second marker) and none is skipped (the later steps after the first has already
// written the final version text).
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kChainRecordName = "DATA\\upgrade.$$$";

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
// Creates the record for a chain that starts at first_step.
void Begin(int first_step);

// The first step of the chain, and the point where this run took it up.
int FirstStep();
ChainPoint ResumePoint();

// The step that is running; every step sets it first.
void EnterStep(int step);
// Whether the work at (the running step, stage, partition) was done by an earlier run.
bool Done(Stage stage, int partition);
// Records that the work from (the running step, stage, partition) on is still to do.
void Reach(Stage stage, int partition);
// Records point as the place to go on from, for the recovery of a half-done partition.
void Settle(ChainPoint point);

// The record number at which the deletion marker goes: count, the album file's record
// count, kept in the record, or the number a previous run kept, so that a resumed run
// writes the marker over the same record and never appends a second one.
std::int32_t MarkerRecord(std::int32_t count);

// The running step has written the version file: on to the next step; after the last,
// the record is removed.
void StepDone();

}  // namespace chain
