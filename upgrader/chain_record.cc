#include "upgrader/chain_record.h"

#include <sys/stat.h>

#include <array>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "upgrader/database.h"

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
bool on_disk = false;    // whether the record exists
// Negative while no number is kept; MarkerRecord tests for that.
std::int32_t marker = -1;
int running_step = 0;

void Write() {
  std::array<char, kRecordSize> bytes{};
  kMagic.copy(bytes.data(), kMagic.size());
  bytes[8] = static_cast<char>(first_step);
  bytes[9] = static_cast<char>(written.step);
  bytes[10] = static_cast<char>(written.stage);
  bytes[11] = static_cast<char>(written.partition);
  PutLe32(bytes.data() + 12, static_cast<std::uint32_t>(marker));
  dos::File file;
  // A new record that cannot be made whole goes before the failure is reported: the
  // record in place still holds.
  auto check_new = [&](int code, std::string_view operation) {
    if (code == 0) return;
    file.Close();
    dos::Erase(kNewChainRecordName);
    dos::Checked({kProcedure, operation, kNewChainRecordName}, code);
  };
  check_new(file.Create(kNewChainRecordName), "create");
  check_new(file.Write(bytes), "write");
  check_new(file.Sync(), "write");
  check_new(file.Close(), "close");
  dos::Checked({kProcedure, "rename " + std::string(kNewChainRecordName) + " to", kChainRecordName},
               dos::Replace(kNewChainRecordName, kChainRecordName));
  dos::Checked({kProcedure, "write", kDataDirName}, dos::SyncDir(kDataDirName));
  on_disk = true;
}

void WriteAt(ChainPoint point) {
  if (point == written && on_disk) return;
  written = point;
  Write();
}

}  // namespace

bool Load() {
  dos::File file;
  if (file.OpenExisting(kChainRecordName, dos::Access::kRead) != 0) return false;
  std::array<char, kRecordSize> bytes{};
  std::size_t got = 0;
  dos::Checked({kProcedure, "read", kChainRecordName}, file.Read(bytes, got));
  dos::Checked({kProcedure, "close", kChainRecordName}, file.Close());
  // Only an earlier version of this program, which created the record empty before its
  // first write, can have left an empty one; it had changed nothing yet.
  if (got == 0) return false;
  const bool valid = got == kRecordSize && std::string_view(bytes.data(), kMagic.size()) == kMagic &&
                     bytes[8] >= 0 && bytes[8] <= kLastStep && bytes[9] >= bytes[8] && bytes[9] <= kLastStep &&
                     bytes[10] >= 0 && bytes[10] <= static_cast<char>(Stage::kFinish) && bytes[11] >= 0 &&
                     bytes[11] <= static_cast<char>(kPartitions.size());
  if (!valid) dos::Checked({kProcedure, "read", kChainRecordName}, dos::kReadPastEnd);
  first_step = bytes[8];
  written = {bytes[9], static_cast<Stage>(bytes[10]), bytes[11]};
  marker = static_cast<std::int32_t>(GetLe32(bytes.data() + 12));
  resume = written;
  on_disk = true;
  return true;
}

void Begin(int first) {
  first_step = first;
  written = resume = {first, Stage::kCompress, 0};
  marker = -1;
  on_disk = false;
}

void Ensure() {
  struct stat st;
  if (!on_disk && stat(dos::ResolveName(kDataDirName).path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Write();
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
  Write();
  return marker;
}

// A record that Ensure did not create (no DATA directory) has nothing to guard.
void StepDone() {
  if (running_step == kLastStep) {
    SyncVersionFile();
    if (!on_disk) return;
    dos::Checked({kProcedure, "delete", kChainRecordName}, dos::Erase(kChainRecordName));
    dos::Checked({kProcedure, "write", kDataDirName}, dos::SyncDir(kDataDirName));
    on_disk = false;
    return;
  }
  if (on_disk) WriteAt({running_step + 1, Stage::kCompress, 0});
}

}  // namespace chain
