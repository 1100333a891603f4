#include "upgrader/partition_switch.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "upgrader/database.h"
#include "upgrader/record_file.h"
#include "upgrader/saved_records.h"
#include "upgrader/temporary_names.h"

namespace {

constexpr const char* kProcedure = "CompressTexts";

// A file of the database, not a directory of that name.
bool FileExists(std::string_view dos_name) {
  struct stat st;
  return stat(dos::ResolveName(dos_name).path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SyncData() { dos::Checked({kProcedure, "write", kDataDirName}, dos::SyncDir(kDataDirName)); }

// The new data file on the disk before any record points into it.
int SyncTempData() {
  dos::File temp;
  if (int code = temp.OpenExisting(kTempDataName, dos::Access::kRead)) return code;
  if (int code = temp.Sync()) return code;
  return temp.Close();
}

// The old data file stays reachable under DATA\olddata.$$$ (a second link to it) from
// just before its delete until the new file has its name, so that a failed rename can
// still put it back. False when the file system has no links: then the switch goes on
// without that safeguard.
bool LinkOldData(std::string_view data_name) {
  dos::Unlink(kOldDataName);
  return dos::Link(data_name, kOldDataName) == 0;
}

void RemoveOldDataLink() {
  if (FileExists(kOldDataName)) dos::Checked({kProcedure, "delete", kOldDataName}, dos::Unlink(kOldDataName));
}

// Puts the partition back as it was before its switch (states 3 to 6 to state 1): the old
// data file under its name (old_host, its host name, when known), the song records from
// the copy, no temporary file.
void RollBack(char partition, const std::string& old_host = {}) {
  const std::string data_name = PartitionFileName("data", partition);
  if (FileExists(kOldDataName) && !FileExists(data_name)) {
    const std::string target = old_host.empty() ? dos::ResolveName(data_name).path : old_host;
    dos::Checked({kProcedure, "restore", data_name}, dos::RenameToHostPath(kOldDataName, target));
    SyncData();
  }
  RemoveOldDataLink();
  if (SavedRecordsPartition() == partition) RestoreSavedRecords(kProcedure);
  DropSavedRecords(kProcedure);
  if (FileExists(kTempDataName)) dos::Checked({kProcedure, "delete", kTempDataName}, dos::Erase(kTempDataName));
}

// From state 7: the chain record moves past the partition, then the leftovers go.
void EndSwitch(char partition) {
  chain::Settle({0, Stage::kCompress, static_cast<int>(kPartitions.find(partition)) + 1});
  RemoveOldDataLink();
  DropSavedRecords(kProcedure);
}

// The song records of the partition get the offsets of their entries in the new data
// file, on the disk; a record that already has its offset is not written.
void SetOffsets(char partition, std::span<const std::int32_t> offsets) {
  RecordFile songs;
  songs.Open(kProcedure, PartitionFileName("songs", partition), SongRecord::kSize);
  for (std::int32_t offset : offsets) {
    songs.Read(SongBuffer.bytes);
    if (DataOffset(SongBuffer) == offset) continue;
    SetDataOffset(SongBuffer, offset);
    songs.Seek(songs.Current() - 1);
    songs.Write(SongBuffer.bytes);
  }
  songs.Sync();
  songs.Close();
}

// Renames the new data file to the partition's (state 6 to 7), putting everything back
// when that fails and the old file is still at hand.
void RenameTempData(char partition, bool old_kept, const std::string& old_host = {}) {
  const std::string data_name = PartitionFileName("data", partition);
  if (int code = dos::Rename(kTempDataName, data_name)) {
    if (old_kept) RollBack(partition, old_host);
    dos::Checked({kProcedure, "rename " + std::string(kTempDataName) + " to", data_name}, code);
  }
  SyncData();
}

// A switch that recovery finds under way at the partition the chain record names.
void RecoverSwitch(char partition) {
  const bool data = FileExists(PartitionFileName("data", partition)), temp = FileExists(kTempDataName);
  if (temp && data) {  // states 3 to 5
    RollBack(partition);
    return;
  }
  if (temp)  // state 6
    RenameTempData(partition, FileExists(kOldDataName));
  else if (data)  // state 7
    SyncData();
  else  // neither file: no run of this program leaves that
    dos::Checked({kProcedure, "open", PartitionFileName("data", partition)}, dos::kFileNotFound);
  EndSwitch(partition);
}

}  // namespace

void SwitchPartition(char partition, std::span<const std::int32_t> offsets) {
  const std::string data_name = PartitionFileName("data", partition);
  if (int code = SyncTempData()) {
    RollBack(partition);
    dos::Checked({kProcedure, "write", kTempDataName}, code);
  }
  constexpr std::string_view kSongs[] = {"songs"};
  if (const SaveFailure failed = SaveRecords(partition, kSongs); failed.code != 0) {
    // Nothing else has changed yet. The copy goes first, as in RollBack; whatever keeps
    // it or DATA\data.$$$ is not the failure to report.
    dos::Erase(kSavedRecordsName);
    if (SavedRecordsPartition() == 0) dos::Erase(kTempDataName);
    dos::Checked({kProcedure, failed.operation, failed.name}, failed.code);
  }
  if (int code = dos::SyncDir(kDataDirName)) {
    RollBack(partition);
    dos::Checked({kProcedure, "write", kDataDirName}, code);
  }
  SetOffsets(partition, offsets);
  const std::string old_host = dos::ResolveName(data_name).path;
  const bool linked = LinkOldData(data_name);
  if (int code = dos::Erase(data_name)) {
    RollBack(partition, old_host);
    dos::Checked({kProcedure, "delete", data_name}, code);
  }
  RenameTempData(partition, linked, old_host);
  EndSwitch(partition);
}

void RecoverCompressPass(ChainPoint resume) {
  const int partitions = static_cast<int>(kPartitions.size());
  const bool in_pass = resume.step == 0 && resume.stage == Stage::kCompress && resume.partition < partitions;
  const int chain_at = in_pass ? resume.partition : partitions;
  const char saved = SavedRecordsPartition();
  const auto saved_at = static_cast<int>(kPartitions.find(saved));
  if (saved != 0 && saved_at == chain_at) {
    RecoverSwitch(saved);
    return;
  }
  if (saved != 0 && (saved_at == static_cast<int>(std::string_view::npos) || saved_at > chain_at))
    dos::Checked({kProcedure, "read", kSavedRecordsName}, dos::kReadPastEnd);
  // State 8 of the partition saved, or state 1 of the one the chain record names.
  if (saved != 0) RemoveOldDataLink();
  DropSavedRecords(kProcedure);
  if (FileExists(kTempDataName)) dos::Checked({kProcedure, "delete", kTempDataName}, dos::Erase(kTempDataName));
}
