#include "upgrader/compress_texts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_string.h"
#include "compressor/compress_entry.h"
#include "compressor/lzw_decoder.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "upgrader/chain_record.h"
#include "upgrader/database.h"
#include "upgrader/progress.h"
#include "upgrader/record_file.h"
#include "upgrader/saved_records.h"

namespace {

constexpr const char* kProcedure = "CompressTexts";
constexpr std::string_view kOldDataName = "DATA\\olddata.$$$";
constexpr std::int32_t kWritebackStep = 256 * 1024;  // of the new data file, between hints to the disk

// An old data file of the partition in hand, byte-addressed.
struct OldData {
  dos::File file;
  std::string name;
  std::int64_t size = 0;
  ReadWindow window;

  void Check(int code, std::string_view operation) const { CheckIo(code, kProcedure, operation, name); }

  // Reads exactly bytes.size() bytes from offset; a short read is run-time error 100.
  void ReadAt(std::int64_t offset, std::span<char> bytes) {
    std::size_t got = 0;
    Check(window.ReadAt(file, offset, bytes, got), "read");
    if (got < bytes.size()) Check(dos::kReadPastEnd, "read");
  }

  std::uint32_t LengthAt(std::int64_t offset) {
    char field[4];
    ReadAt(offset, field);
    return GetLe32(field);
  }
};

[[noreturn]] void BadEntry(char partition, std::int64_t record, const std::string& what) {
  dos::RuntimeError(dos::kReadPastEnd, std::string(kProcedure) + ", partition " + partition + " record " +
                                           std::to_string(record) + ": " + what);
}

// A valid database holds no entry longer than the text buffer and none that runs past
// the end of its data file. Any such entry stops the pass before anything of the
// partition is rewritten, so its old texts are kept whole.
void CheckOldEntries(RecordFile& songs, OldData& old, char partition) {
  while (!songs.Eof()) {
    std::int64_t record = songs.Current();
    songs.Read(SongBuffer.bytes);
    std::int64_t start = DataOffset(SongBuffer);
    if (start < 0 || start + 4 > old.size) BadEntry(partition, record, "entry starts past the end of " + old.name);
    std::uint32_t length = old.LengthAt(start);
    if (length > kTextBufferSize)
      BadEntry(partition, record,
               "entry of " + std::to_string(length) + " bytes in " + old.name + " is longer than 64000 bytes");
    if (start + 4 + length > old.size) BadEntry(partition, record, "entry runs past the end of " + old.name);
  }
  songs.Seek(0);
}

void Check(int code, std::string_view operation, std::string_view name) { CheckIo(code, kProcedure, operation, name); }

// A file of the database, not a directory of that name.
bool FileExists(std::string_view dos_name) {
  struct stat st;
  return stat(dos::ResolveName(dos_name).path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int HostError(bool ok) { return ok ? 0 : dos::ErrorFromErrno(errno); }

// The new data file on the disk before any record points into it.
int SyncTempData() {
  dos::File temp;
  if (int code = temp.OpenExisting(kTempDataName, dos::Access::kRead)) return code;
  if (int code = HostError(fsync(temp.fd()) == 0)) return code;
  return temp.Close();
}

// The old data file stays reachable under DATA\olddata.$$$ (a second link to it) from
// just before its delete until the new file has its name, so that a failed rename can
// still put it back. False when the file system has no links: then the switch goes on
// without that safeguard.
bool LinkOldData(const std::string& old_host) {
  const std::string aside = dos::ResolveName(kOldDataName).path;
  unlink(aside.c_str());
  return link(old_host.c_str(), aside.c_str()) == 0;
}

void RemoveOldDataLink() {
  if (FileExists(kOldDataName))
    Check(HostError(unlink(dos::ResolveName(kOldDataName).path.c_str()) == 0), "delete", kOldDataName);
}

// Puts the partition back as it was before its switch: the old data file under its name
// (old_host, or the name as formed when unknown), the song records from the saved copy
// when there is one for it, and no temporary file. The copy goes before DATA\data.$$$,
// so that a crash in between never leaves a copy that reads as a finished switch.
void RollBack(char partition, const std::string& old_host) {
  const std::string data_name = PartitionFileName("data", partition);
  if (FileExists(kOldDataName) && !FileExists(data_name)) {
    const std::string target = old_host.empty() ? dos::ResolveName(data_name).path : old_host;
    Check(HostError(rename(dos::ResolveName(kOldDataName).path.c_str(), target.c_str()) == 0), "restore", data_name);
  }
  RemoveOldDataLink();
  if (SavedRecordsFor(partition)) RestoreSavedRecords(kProcedure);
  DropSavedRecords(kProcedure);
  if (FileExists(kTempDataName)) Check(dos::Erase(kTempDataName), "delete", kTempDataName);
}

// The end of a switch whose records are rewritten: the old data file's second link goes,
// the chain record moves past the partition, then the saved copy goes.
void EndSwitch(char partition) {
  RemoveOldDataLink();
  chain::Settle({0, Stage::kCompress, static_cast<int>(kPartitions.find(partition)) + 1});
  DropSavedRecords(kProcedure);
}

// Whether the partition's index holds records: a partition without them has no texts.
bool IndexHasRecords(char partition) {
  RecordFile index;
  index.Open(kProcedure, PartitionFileName("index", partition), IndexRecord::kSize);
  const bool any = index.Count() != 0;
  index.Close();
  return any;
}

// A failed write of the compressor (a full disk, say) stops the pass while the old data
// file and the song records are as they were: DATA\data.$$$ is removed. The report names
// the record whose entry did not fit; entries go out gathered, so that is the one the
// first lost byte belongs to (offsets holds the entries' starts), else the last.
void CheckCompressed(char partition, std::span<const std::int32_t> offsets) {
  if (IoStatus == 0) return;
  auto record = static_cast<std::int64_t>(offsets.size()) - 1;
  if (const std::int64_t lost = OutputLostAt(); lost >= 0)
    record = std::max<std::int64_t>(0, std::upper_bound(offsets.begin(), offsets.end(), lost) - offsets.begin() - 1);
  std::string where = std::string(kProcedure) + ", write " + std::string(kTempDataName) + " for partition " +
                      partition + " record " + std::to_string(record);
  if (IoStatus != dos::kWriteFailed) where += " (DOS error " + std::to_string(IoStatus) + ")";
  CloseOutput();  // the held file goes before its name
  dos::Erase(kTempDataName);
  dos::RuntimeError(dos::kWriteFailed, where);
}

// The song records of the partition get the offsets of their entries in the new data
// file; a record that already has its offset is not written.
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
  songs.Close();
}

// The switch of a partition to its new data file, all or nothing. The new file is
// complete and on the disk, and a copy of the song records with their old offsets is
// too, before the first record changes; a failed copy, delete or rename puts everything
// back before it is reported.
void SwitchPartition(char partition, std::span<const std::int32_t> offsets, OldData& old) {
  if (int code = SyncTempData()) {
    RollBack(partition, {});
    Check(code, "write", kTempDataName);
  }
  constexpr std::string_view kSongs[] = {"songs"};
  if (const SaveFailure failed = SaveRecords(partition, kSongs); failed.code != 0) {
    // Nothing else has changed yet. The copy goes first, as in RollBack; whatever keeps
    // it or DATA\data.$$$ is not the failure to report.
    dos::Erase(kSavedRecordsName);
    if (!SavedRecordsFor(partition)) dos::Erase(kTempDataName);
    Check(failed.code, failed.operation, failed.name);
  }
  SetOffsets(partition, offsets);
  old.Check(old.file.Close(), "close");
  const std::string old_host = dos::ResolveName(old.name).path;
  const bool linked = LinkOldData(old_host);
  if (int code = dos::Erase(old.name)) {
    RollBack(partition, old_host);
    Check(code, "delete", old.name);
  }
  if (int code = dos::Rename(kTempDataName, old.name)) {
    if (linked) RollBack(partition, old_host);
    Check(code, "rename " + std::string(kTempDataName) + " to", old.name);
  }
  EndSwitch(partition);
}

void CompressPartition(int index, std::span<char, kTextBufferSize> text) {
  const char partition = kPartitions[static_cast<std::size_t>(index)];
  chain::Reach(Stage::kCompress, index);
  RecordFile songs;
  songs.Open(kProcedure, PartitionFileName("songs", partition), SongRecord::kSize);
  OldData old;
  old.name = PartitionFileName("data", partition);
  old.Check(old.file.OpenExisting(old.name, dos::Access::kRead), "open");
  old.Check(old.file.Size(old.size), "size of");
  CheckOldEntries(songs, old, partition);
  // A songs file without one whole record stops the pass at its first read; read here,
  // before DATA\data.$$$ exists, so that the run-time error leaves no temporary file.
  if (songs.Eof()) songs.Read(SongBuffer.bytes);

  dos::File temp;
  CheckIo(temp.Create(kTempDataName), kProcedure, "create", kTempDataName);
  CheckIo(temp.Close(), kProcedure, "close", kTempDataName);

  // The records keep their old offsets until the new data file is complete.
  TextBuffer = text.data();
  OutputName = kTempDataName;
  OpenOutput();
  GatherOutput();
  std::vector<std::int32_t> offsets;
  std::int32_t written_back = 0;
  do {
    songs.Read(SongBuffer.bytes);
    std::uint32_t length = old.LengthAt(DataOffset(SongBuffer));
    old.ReadAt(DataOffset(SongBuffer) + 4, text.first(length));
    TextLength = static_cast<std::int32_t>(length);
    OutputName = kTempDataName;
    EntryLength = OutputPos;
    offsets.push_back(OutputPos);
    OutputPos += 4;
    CompressEntry();
    CheckCompressed(partition, offsets);
    // The file is synced before the switch: the disk writes it meanwhile.
    if (OutputPos - written_back >= kWritebackStep) {
      StartOutputWriteback();
      written_back = OutputPos;
    }
  } while (!songs.Eof());
  CloseOutput();  // a failed write can show only at the close
  CheckCompressed(partition, offsets);
  songs.Close();
  SwitchPartition(partition, offsets, old);
}

}  // namespace

void CompressTexts(std::span<char, kTextBufferSize> text) {
  Progress = 0;
  for (std::size_t i = 0; i < kPartitions.size(); ++i) {
    const char partition = kPartitions[i];
    ShowProgress();
    OutputPos = 0;
    // A partition that an earlier run of the chain finished is not compressed again.
    if (!chain::Done(Stage::kCompress, static_cast<int>(i)) && IndexHasRecords(partition))
      CompressPartition(static_cast<int>(i), text);
    AdvanceProgress(partition);
  }
}

namespace {

// A switch to the new data file that was under way at partition index is finished when
// the records already point into the new file, else undone.
void RecoverSwitch(int index) {
  const char partition = kPartitions[static_cast<std::size_t>(index)];
  const std::string data_name = PartitionFileName("data", partition);
  if (SavedRecordsFor(partition)) {
    const bool data = FileExists(data_name), temp = FileExists(kTempDataName);
    if (!data && temp) {  // the records point into the new file, the old one is gone
      Check(dos::Rename(kTempDataName, data_name), "rename " + std::string(kTempDataName) + " to", data_name);
      EndSwitch(partition);
      return;
    }
    if (data && !temp) {  // renamed: only the cleaning up was left
      EndSwitch(partition);
      return;
    }
  }
  RollBack(partition, {});
}

// The song record count of a partition whose index holds records, else 0.
std::int64_t SongCount(char partition) {
  if (!IndexHasRecords(partition)) return 0;
  RecordFile file;
  file.Open(kProcedure, PartitionFileName("songs", partition), SongRecord::kSize);
  const std::int64_t count = file.Count();
  file.Close();
  return count;
}

// The offsets of the entries of the partition's data file when it is laid out as this
// pass writes it: one entry per song record, back to back from offset 0, filling the
// file. With streams, also every payload one that the coder could have written; an old
// raw text practically never is (its first code would have to name a single byte, so
// its first byte would be F0h or above, and every later code fit the table rebuilt so
// far). Empty when the file is not so laid out.
std::vector<std::int32_t> PassOutputOffsets(char partition, std::int64_t records, bool streams) {
  OldData data;
  data.name = PartitionFileName("data", partition);
  data.Check(data.file.OpenExisting(data.name, dos::Access::kRead), "open");
  data.Check(data.file.Size(data.size), "size of");
  std::vector<std::int32_t> offsets;
  std::vector<char> payload;
  std::int64_t at = 0;
  for (std::int64_t record = 0; record < records; ++record) {
    if (at + 4 > data.size) return {};
    const std::uint32_t length = data.LengthAt(at);
    if (at + 4 + length > data.size) return {};
    if (streams) {
      payload.resize(length);
      data.ReadAt(at + 4, payload);
      if (!DecompressEntry({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}).ok()) return {};
    }
    offsets.push_back(static_cast<std::int32_t>(at));
    at += 4 + length;
  }
  if (at != data.size) return {};
  return offsets;
}

}  // namespace

void RecoverCompressPass(ChainPoint resume) {
  const int partitions = static_cast<int>(kPartitions.size());
  int end = partitions;  // the partitions before end were switched
  if (resume.step == 0 && resume.stage == Stage::kCompress) {
    if (resume.partition < partitions) RecoverSwitch(resume.partition);
    // After a power loss the chain record may lag behind the files: a partition whose data
    // file is already the pass's output is taken as done, never compressed twice.
    for (int i = chain::ResumePoint().partition; i < partitions; ++i) {
      const char partition = kPartitions[static_cast<std::size_t>(i)];
      const std::int64_t count = SongCount(partition);
      if (count == 0) continue;
      std::vector<std::int32_t> offsets = PassOutputOffsets(partition, count, true);
      if (offsets.empty()) break;
      SetOffsets(partition, offsets);
      chain::Settle({0, Stage::kCompress, i + 1});
    }
    end = chain::ResumePoint().partition;
  }
  for (int i = 0; i < end; ++i) {
    const char partition = kPartitions[static_cast<std::size_t>(i)];
    // A power loss can keep the rewrite of the records in place from the disk while the
    // switch of the files (changes of names, which the file system's journal orders)
    // reached it.
    if (const std::int64_t count = SongCount(partition); count != 0) {
      std::vector<std::int32_t> offsets = PassOutputOffsets(partition, count, false);
      if (!offsets.empty()) SetOffsets(partition, offsets);
    }
  }
}
