#include "compressor/compress_entry.h"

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
bool Holding = false;
DataFile* Out = &CallFile;  // the file of the call in hand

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

// Opens the file named by OutputName and goes to its end.
void OpenData(DataFile& data) {
  data.open_failure = data.file.OpenExisting(OutputName.view(), dos::Access::kReadWrite);
  NoteIoError(data.open_failure);
  data.end_known = FileOp(data, [&] { return data.file.Size(data.end); }) == 0 &&
                   FileOp(data, [&] { return data.file.Seek(data.end); }) == 0;
}

// Appends bytes at the file's end.
bool Append(DataFile& data, std::span<const char> bytes) {
  if (FileOp(data, [&] { return data.file.Write(bytes); }) == 0) {
    data.end += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  // Part of the bytes may be in the file: the end is what the file says now.
  data.end_known = FileOp(data, [&] { return data.file.Size(data.end); }) == 0 &&
                   FileOp(data, [&] { return data.file.Seek(data.end); }) == 0;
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

bool WriteWaiting() {
  bool written = WaitingBytes == 0 || Append(*Out, std::span<const char>(Waiting, WaitingBytes));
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
  FieldAt = Out->end;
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
  Holding = true;
}

void CloseOutput() {
  if (!Holding) return;
  Holding = false;
  IoStatus = 0;
  NoteIoError(HeldFile.file.Close());
  CollectIoStatus();
  HeldFile.open_failure = 0;
}
