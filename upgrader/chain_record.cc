/*
 * Keeps the chain's progress in file-wide variables and mirrors it in a 16-byte file. Load or
 * Begin sets them first; a step then calls EnterStep, asks Done before a piece of work, and
 * reports through Reach, MarkerRecord and StepDone. Done compares with resume, which Reach leaves
 * alone, while written follows the file so that an unchanged point costs no write.
 */
#include "upgrader/chain_record.h"

#include <array>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "upgrader/database.h"
#include "upgrader/record_file.h"

namespace chain {
namespace {

constexpr const char* kProcedure = "UpgradeChain";
constexpr std::string_view kMagic = "CHXCHAIN";
constexpr int kLastStep = 3;
// Magic, first step, step, stage, partition, marker record (32-bit little-endian).
constexpr std::size_t kRecordSize = 16;

int first_step = 0;
ChainPoint resume;       // where this run took the chain up
ChainPoint written;      // what the record says now
// Negative while no number is kept; MarkerRecord tests for that.
std::int32_t marker = -1;
int running_step = 0;

void Check(int code, std::string_view operation) { CheckIo(code, kProcedure, operation, kChainRecordName); }

// One write of the whole record, so that a crash leaves either the old or the new one.
void Write(bool create) {
  std::array<char, kRecordSize> bytes{};
  kMagic.copy(bytes.data(), kMagic.size());
  // Step 1 at kNames, partition 5, of a chain begun at 1 and without a marker gives 01 01 01 05 FF
  // FF FF FF from here on.
  bytes[8] = static_cast<char>(first_step);
  bytes[9] = static_cast<char>(written.step);
  bytes[10] = static_cast<char>(written.stage);
  bytes[11] = static_cast<char>(written.partition);
  PutLe32(bytes.data() + 12, static_cast<std::uint32_t>(marker));
  dos::File file;
  Check(create ? file.Create(kChainRecordName) : file.OpenExisting(kChainRecordName, dos::Access::kReadWrite),
        create ? "create" : "open");
  Check(file.Write(bytes), "write");
  Check(file.Close(), "close");
}

void WriteAt(ChainPoint point) {
  if (point == written) return;
  written = point;
  Write(false);
}

}  // namespace

bool Load() {
  dos::File file;
  if (file.OpenExisting(kChainRecordName, dos::Access::kRead) != 0) return false;
  std::array<char, kRecordSize> bytes{};
  std::size_t got = 0;
  Check(file.Read(bytes, got), "read");
  Check(file.Close(), "close");
  if (got == 0) return false;
  const bool valid = got == kRecordSize && std::string_view(bytes.data(), kMagic.size()) == kMagic &&
                     bytes[8] >= 0 && bytes[8] <= kLastStep && bytes[9] >= bytes[8] && bytes[9] <= kLastStep &&
                     bytes[10] >= 0 && bytes[10] <= static_cast<char>(Stage::kFinish) && bytes[11] >= 0 &&
                     bytes[11] <= static_cast<char>(kPartitions.size());
  if (!valid) Check(dos::kReadPastEnd, "read");
  first_step = bytes[8];
  written = {bytes[9], static_cast<Stage>(bytes[10]), bytes[11]};
  marker = static_cast<std::int32_t>(GetLe32(bytes.data() + 12));
  resume = written;
  return true;
}

void Begin(int first) {
  first_step = first;
  written = resume = {first, Stage::kCompress, 0};
  marker = -1;
  Write(true);
}

int FirstStep() { return first_step; }
ChainPoint ResumePoint() { return resume; }

void EnterStep(int step) { running_step = step; }

// Points compare by step, then stage, then partition: with resume at step 1, kNames, 5, all of
// step 1's kCompress and partition 4 of kNames are done, partition 5 is not.
bool Done(Stage stage, int partition) { return ChainPoint{running_step, stage, partition} < resume; }

void Reach(Stage stage, int partition) { WriteAt({running_step, stage, partition}); }

void Settle(ChainPoint point) {
  // Unlike Reach, this moves resume too, so Done passes over the settled partitions in this same
  // run.
  resume = point;
  WriteAt(point);
}

std::int32_t MarkerRecord(std::int32_t count) {
  if (marker >= 0 && resume.step == running_step) return marker;
  marker = count;
  written = {running_step, Stage::kFinish, 0};
  // Not WriteAt, which would skip the write, and lose the new marker, when the point is already
  // kFinish, 0.
  Write(false);
  return marker;
}

void StepDone() {
  if (running_step == kLastStep) {
    CheckIo(dos::Erase(kChainRecordName), kProcedure, "delete", kChainRecordName);
    return;
  }
  // The record names the next step before EnterStep does, so a stop in between does not repeat
  // this one.
  WriteAt({running_step + 1, Stage::kCompress, 0});
}

}  // namespace chain
