#include "compressor/compress_entry.h"

#include <array>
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

dos::File DataFile;
int OpenFailure = 0;  // why DataFile could not be opened, 0 when it is open

// Runs one file operation and notes its failure for the next collection. Once the open
// has failed, every later operation of the call fails with the open's code without
// touching anything.
template <class Op>
void FileOp(Op op) {
  NoteIoError(OpenFailure != 0 ? OpenFailure : op());
}

std::array<char, 4> LittleEndian(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

void WriteToDataFile(std::span<const char> block) {
  FileOp([&] { return DataFile.Write(block); });
}

void BeginEntry(StringTable* table) {
  OpenFailure = DataFile.OpenExisting(OutputName.view(), dos::Access::kReadWrite);
  NoteIoError(OpenFailure);
  std::int64_t size = 0;
  FileOp([&] { return DataFile.Size(size); });
  FileOp([&] { return DataFile.Seek(size); });
  std::array<char, 4> placeholder = LittleEndian(EntryLength);
  FileOp([&] { return DataFile.Write(placeholder); });
  EntryLength = OutputPos;
  CollectIoStatus();
  StartCoding(WriteToDataFile);
  InitTable(table);
}

void FinishEntry() {
  FinishCoding();
  CollectIoStatus();
  EntryLength = OutputPos - EntryLength;
  // The length field is found again from the file's end: size - N - 4.
  std::int64_t size = 0;
  int size_failure = OpenFailure != 0 ? OpenFailure : DataFile.Size(size);
  NoteIoError(size_failure);
  std::int64_t field = size - EntryLength - 4;
  if (size_failure == 0 && field >= 0) {
    FileOp([&] { return DataFile.Seek(field); });
    std::array<char, 4> length = LittleEndian(EntryLength);
    FileOp([&] { return DataFile.Write(length); });
  } else if (size_failure == 0) {
    // The file is shorter than the entry: earlier writes were lost. The field cannot be
    // patched, and that is itself a failed write.
    NoteIoError(dos::kWriteFailed);
  }
  FileOp([&] { return DataFile.Close(); });
  CollectIoStatus();
  OpenFailure = 0;
}

}  // namespace

void CompressEntry() {
  TableBlock table = ObtainTable("CompressEntry, string table");
  IoStatus = 0;
  BeginEntry(table.get());
  CompressStream();
  FinishEntry();
}
