#include "compressor/compress_entry.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "compressor/lzw_coder.h"
#include "compressor/string_table.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

const char* TextBuffer = nullptr;
std::int32_t TextLength = 0;
ShortString<40> OutputName;
std::int32_t OutputPos = 0;
std::int32_t EntryLength = 0;
std::uint16_t IoStatus = 0;

namespace {

// A data file that receives entries.
struct DataFile {
  dos::File file;
  int open_failure = 0;  // why the file could not be opened, 0 when it is open
  // The file's size, which is also its position: only this program writes the file
  // while it is open, and a failed write sets it from the file again.
  std::int64_t end = 0;
  bool end_known = false;
};

DataFile CallFile;  // opened and closed by each call
DataFile HeldFile;  // held open from OpenOutput to CloseOutput
ShortString<40> HeldName;
std::int64_t HeldWrittenBack = 0;  // the held file's bytes before this are on their way to the disk
bool Holding = false;
DataFile* Out = &CallFile;  // the file of the call in hand
// Entries gathered for the held file, from GatherOutput to CloseOutput: one write per
// buffer instead of one per entry.
constexpr std::size_t kGatherSize = 256 * 1024;
bool Gathering = false;
char Gathered[kGatherSize];
std::size_t GatheredBytes = 0;
std::int64_t LostAt = -1;  // the offset of the first byte a gathered write lost

// Runs one file operation and notes its failure for the next collection. Once the open
// has failed, every later operation fails with the open's code without touching
// anything.
template <class Op>
int FileOp(const DataFile& data, Op op) {
  int code = data.open_failure != 0 ? data.open_failure : op();
  NoteIoError(code);
  return code;
}

std::array<char, 4> LittleEndian(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// Goes to the file's end, as the file says it is.
void GoToEnd(DataFile& data) {
  data.end_known = FileOp(data, [&] { return data.file.Size(data.end); }) == 0 &&
                   FileOp(data, [&] { return data.file.Seek(data.end); }) == 0;
}

// Opens the file named by OutputName and goes to its end.
void OpenData(DataFile& data) {
  data.open_failure = data.file.OpenExisting(OutputName.view(), dos::Access::kReadWrite);
  NoteIoError(data.open_failure);
  GoToEnd(data);
}

// Appends bytes at the file's end.
bool Append(DataFile& data, std::span<const char> bytes) {
  if (FileOp(data, [&] { return data.file.Write(bytes); }) == 0) {
    data.end += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  // Part of the bytes may be in the file: the end is what the file says now.
  GoToEnd(data);
  return false;
}

// The entry's bytes go to the file one block behind the coder: the placeholder and the
// block last handed over wait here, so that an entry whose payload is one block (every
// song-sized one) goes out in one write with its length already in place.
std::array<char, 4> Placeholder;
char Waiting[4 + kChunkSize];
std::size_t WaitingBytes = 0;
bool PlaceholderWaits = false;
std::int64_t FieldAt = 0;  // the offset of the entry's length field

bool Gathers() { return Gathering && Out == &HeldFile; }

// Writes out what is gathered; a failure is noted, with where the file stops.
bool FlushGathered() {
  if (GatheredBytes == 0) return true;
  const std::int64_t end = HeldFile.end;
  const bool written = Append(HeldFile, std::span<const char>(Gathered, GatheredBytes));
  if (!written && LostAt < 0) LostAt = HeldFile.end_known ? HeldFile.end : end;
  GatheredBytes = 0;
  return written;
}

void Gather(std::span<const char> bytes) {
  if (GatheredBytes + bytes.size() > kGatherSize) FlushGathered();
  std::memcpy(Gathered + GatheredBytes, bytes.data(), bytes.size());
  GatheredBytes += bytes.size();
}

// The length field of a gathered entry that took more than one block, where it lies
// now: still gathered, or in the file already. Nothing when a failure lost it.
void PatchGathered(const std::array<char, 4>& length) {
  const auto buffered = static_cast<std::int64_t>(GatheredBytes);
  if (FieldAt >= HeldFile.end && FieldAt + 4 <= HeldFile.end + buffered) {
    std::memcpy(Gathered + (FieldAt - HeldFile.end), length.data(), length.size());
  } else if (FieldAt + 4 <= HeldFile.end) {
    FileOp(HeldFile, [&] { return HeldFile.file.WriteAt(FieldAt, length); });
  }
}

bool WriteWaiting() {
  bool written = true;
  const std::span<const char> bytes(Waiting, WaitingBytes);
  if (!bytes.empty()) {
    if (Gathers())
      Gather(bytes);
    else
      written = Append(*Out, bytes);
  }
  WaitingBytes = 0;
  PlaceholderWaits = false;
  return written;
}

void WriteToDataFile(std::span<const char> block) {
  if (WaitingBytes > (PlaceholderWaits ? 4u : 0u)) WriteWaiting();  // a block waits: it was not the last
  std::memcpy(Waiting + WaitingBytes, block.data(), block.size());
  WaitingBytes += block.size();
}

void BeginEntry() {
  Out = Holding && OutputName.view() == HeldName.view() ? &HeldFile : &CallFile;
  if (Out == &CallFile) {
    OpenData(CallFile);
  } else {
    NoteIoError(HeldFile.open_failure);
  }
  FieldAt = Out->end + (Gathers() ? static_cast<std::int64_t>(GatheredBytes) : 0);
  Placeholder = LittleEndian(EntryLength);
  std::memcpy(Waiting, Placeholder.data(), Placeholder.size());
  WaitingBytes = Placeholder.size();
  PlaceholderWaits = true;
  EntryLength = OutputPos;
  CollectIoStatus();
  StartCoding(WriteToDataFile);
  InitTable();
}

// The length field as the entry's procedure sets it after a failed write: found again
// from the file's end, at size - N - 4.
void PatchFromTheEnd(DataFile& data, const std::array<char, 4>& length) {
  if (!data.end_known) return;  // the failure to learn the size is noted already
  std::int64_t field = data.end - EntryLength - 4;
  if (field >= 0) {
    FileOp(data, [&] { return data.file.WriteAt(field, length); });
  } else {
    // The file is shorter than the entry: earlier writes were lost. The field cannot be
    // patched, and that is itself a failed write.
    NoteIoError(dos::kWriteFailed);
  }
}

void FinishEntry() {
  FinishCoding();
  EntryLength = OutputPos - EntryLength;
  std::array<char, 4> length = LittleEndian(EntryLength);
  const bool whole = PlaceholderWaits;  // the whole entry waits: its length goes with it
  if (whole) std::memcpy(Waiting, length.data(), length.size());
  if (Gathers()) {
    WriteWaiting();
    if (!whole) PatchGathered(length);
    CollectIoStatus();
    return;
  }
  const bool written = WriteWaiting();
  CollectIoStatus();
  DataFile& data = *Out;
  if (!written && whole && data.end_known && data.end > FieldAt) {
    // The length went out in place of the placeholder, which written first would hold
    // the field now; it is put back before the field is patched as after any failure.
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(4, data.end - FieldAt));
    FileOp(data, [&] { return data.file.WriteAt(FieldAt, std::span<const char>(Placeholder.data(), n)); });
  }
  if (!written || !whole) PatchFromTheEnd(data, length);
  if (&data == &CallFile) {
    FileOp(data, [&] { return data.file.Close(); });
    data.open_failure = 0;
  }
  CollectIoStatus();
}

}  // namespace

void CompressEntry() {
  // The table's heap block, as the call needs it; the coder finds the strings' slots in
  // structures of its own and has no need to fill it.
  TableBlock table = ObtainTable("CompressEntry, string table");
  IoStatus = 0;
  BeginEntry();
  CompressStream();
  FinishEntry();
}

void OpenOutput() {
  CloseOutput();
  IoStatus = 0;
  OpenData(HeldFile);
  CollectIoStatus();
  HeldName = OutputName;
  HeldWrittenBack = 0;
  Holding = true;
  Gathering = false;
  GatheredBytes = 0;
  LostAt = -1;
}

void GatherOutput() { Gathering = Holding && HeldFile.open_failure == 0; }

std::int64_t OutputLostAt() { return LostAt; }

void StartOutputWriteback() {
  if (!Holding || HeldFile.open_failure != 0 || !HeldFile.end_known) return;
  // Only a hint to the disk: a failure shows when the file is synced.
  sync_file_range(HeldFile.file.fd(), HeldWrittenBack, HeldFile.end - HeldWrittenBack, SYNC_FILE_RANGE_WRITE);
  HeldWrittenBack = HeldFile.end;
}

void CloseOutput() {
  if (!Holding) return;
  IoStatus = 0;
  if (Gathering) FlushGathered();
  Holding = Gathering = false;
  NoteIoError(HeldFile.file.Close());
  CollectIoStatus();
  HeldFile.open_failure = 0;
}
