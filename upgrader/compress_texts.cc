#include "upgrader/compress_texts.h"

#include <cstdint>
#include <string>
#include <vector>

#include "compressor/compress_entry.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "upgrader/database.h"
#include "upgrader/progress.h"
#include "upgrader/record_file.h"

namespace {

constexpr const char* kProcedure = "CompressTexts";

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

// A failed write of the compressor (a full disk, say) stops the pass while the old data
// file is still in place: it is never replaced by an incomplete one, and the song
// records already pointed into DATA\data.$$$ get their old offsets back, so the
// partition stays as it was. The records read so far are put back, the last one too:
// it may already be written (a failure that shows only when the new file is closed).
void CheckCompressed(char partition, RecordFile& songs, std::span<const std::int64_t> old_offsets) {
  if (IoStatus == 0) return;
  const std::int64_t record = static_cast<std::int64_t>(old_offsets.size()) - 1;
  std::string where = std::string(kProcedure) + ", write " + std::string(kTempDataName) + " for partition " +
                      partition + " record " + std::to_string(record);
  if (IoStatus != dos::kWriteFailed) where += " (DOS error " + std::to_string(IoStatus) + ")";
  for (std::int64_t earlier = 0; earlier <= record; ++earlier) {
    songs.Seek(earlier);
    songs.Read(SongBuffer.bytes);
    SetDataOffset(SongBuffer, static_cast<std::int32_t>(old_offsets[earlier]));
    songs.Seek(earlier);
    songs.Write(SongBuffer.bytes);
  }
  dos::RuntimeError(dos::kWriteFailed, where);
}

void CompressPartition(char partition, std::span<char, kTextBufferSize> text) {
  RecordFile songs;
  songs.Open(kProcedure, PartitionFileName("songs", partition), SongRecord::kSize);
  OldData old;
  old.name = PartitionFileName("data", partition);
  old.Check(old.file.OpenExisting(old.name, dos::Access::kRead), "open");
  old.Check(old.file.Size(old.size), "size of");
  CheckOldEntries(songs, old, partition);

  dos::File temp;
  CheckIo(temp.Create(kTempDataName), kProcedure, "create", kTempDataName);
  CheckIo(temp.Close(), kProcedure, "close", kTempDataName);

  TextBuffer = text.data();
  OutputName = kTempDataName;
  OpenOutput();
  std::int64_t record = 0;
  std::vector<std::int64_t> old_offsets;  // kept only to undo the records on a failed write
  do {
    songs.Read(SongBuffer.bytes);
    std::int64_t start = DataOffset(SongBuffer);
    old_offsets.push_back(start);
    std::uint32_t length = old.LengthAt(start);
    old.ReadAt(start + 4, text.first(length));
    TextLength = static_cast<std::int32_t>(length);
    OutputName = kTempDataName;
    EntryLength = OutputPos;
    SetDataOffset(SongBuffer, OutputPos);
    OutputPos += 4;
    CompressEntry();
    CheckCompressed(partition, songs, old_offsets);
    songs.Seek(record);
    songs.Write(SongBuffer.bytes);
    ++record;
  } while (!songs.Eof());
  CloseOutput();
  CheckCompressed(partition, songs, old_offsets);

  songs.Close();
  old.Check(old.file.Close(), "close");
  CheckIo(dos::Erase(old.name), kProcedure, "delete", old.name);
  CheckIo(dos::Rename(kTempDataName, old.name), kProcedure, "rename " + std::string(kTempDataName) + " to", old.name);
}

}  // namespace

void CompressTexts(std::span<char, kTextBufferSize> text) {
  Progress = 0;
  for (char partition : kPartitions) {
    ShowProgress();
    OutputPos = 0;
    RecordFile index;
    index.Open(kProcedure, PartitionFileName("index", partition), IndexRecord::kSize);
    std::int64_t count = index.Count();
    index.Close();
    if (count != 0) CompressPartition(partition, text);
    AdvanceProgress(partition);
  }
}
