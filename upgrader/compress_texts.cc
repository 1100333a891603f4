#include "upgrader/compress_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/compress_entry.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "upgrader/chain_record.h"
#include "upgrader/database.h"
#include "upgrader/progress.h"
#include "upgrader/partition_switch.h"
#include "upgrader/record_file.h"
#include "upgrader/temporary_names.h"

namespace {

constexpr const char* kProcedure = "CompressTexts";
constexpr std::int32_t kWritebackStep = 256 * 1024;  // of the new data file, between hints to the disk

// An old data file of the partition in hand, byte-addressed.
struct OldData {
  dos::File file;
  std::string name;
  std::int64_t size = 0;
  ReadWindow window;

  void Check(int code, std::string_view operation) const { dos::Checked({kProcedure, operation, name}, code); }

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
void CheckCompressed(std::uint16_t error, EntryAppender& out, char partition, std::span<const std::int32_t> offsets) {
  if (error == 0) return;
  auto record = static_cast<std::int64_t>(offsets.size()) - 1;
  if (const std::int64_t lost = out.lost_at(); lost >= 0)
    record = std::max<std::int64_t>(0, std::upper_bound(offsets.begin(), offsets.end(), lost) - offsets.begin() - 1);
  std::string where = std::string(kProcedure) + ", write " + std::string(kTempDataName) + " for partition " +
                      partition + " record " + std::to_string(record);
  if (error != dos::kWriteFailed) where += " (DOS error " + std::to_string(error) + ")";
  out.Close();  // the held file goes before its name
  dos::Erase(kTempDataName);
  dos::RuntimeError(dos::kWriteFailed, where);
}

// Reads the next song record and its text into text; returns the text.
std::span<const char> ReadNextText(RecordFile& songs, OldData& old, std::span<char, kTextBufferSize> text) {
  songs.Read(SongBuffer.bytes);
  std::uint32_t length = old.LengthAt(DataOffset(SongBuffer));
  old.ReadAt(DataOffset(SongBuffer) + 4, text.first(length));
  return text.first(length);
}

void CompressPartition(int index, std::span<char, kTextBufferSize> text, std::span<char, kTextBufferSize> ahead) {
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
  dos::Checked({kProcedure, "create", kTempDataName}, temp.Create(kTempDataName));
  dos::Checked({kProcedure, "close", kTempDataName}, temp.Close());

  // The records keep their old offsets until the new data file is complete. Each text is
  // coded with the next one at hand, read into the other buffer, which makes the coding
  // faster (EntryAppender::Append); the entries are the same.
  EntryAppender out(kTempDataName, {.hold = true, .gather = true});
  std::vector<std::int32_t> offsets;
  std::int32_t written_back = 0;
  const std::span<char, kTextBufferSize> buffers[2] = {text, ahead};
  std::size_t in = 0;
  std::span<const char> current = ReadNextText(songs, old, buffers[in]);
  while (true) {
    const bool more = !songs.Eof();
    std::span<const char> next;
    if (more) next = ReadNextText(songs, old, buffers[1 - in]);
    const AppendResult entry = out.Append(current, next);
    offsets.push_back(entry.offset);
    CheckCompressed(entry.error, out, partition, offsets);
    // The file is synced before the switch: the disk writes it meanwhile.
    if (entry.end() - written_back >= kWritebackStep) {
      out.StartWriteback();
      written_back = entry.end();
    }
    if (!more) break;
    current = next;
    in = 1 - in;
  }
  // A failed write can show only at the close.
  CheckCompressed(out.Close(), out, partition, offsets);
  songs.Close();
  old.Check(old.file.Close(), "close");
  SwitchPartition(partition, offsets);
}

}  // namespace

void CompressTexts(std::span<char, kTextBufferSize> text) {
  std::unique_ptr<std::array<char, kTextBufferSize>> ahead;
  try {
    ahead = std::make_unique<std::array<char, kTextBufferSize>>();
  } catch (const std::bad_alloc&) {
    dos::RuntimeError(dos::kHeapExhausted, "CompressTexts, allocate the text buffer ahead");
  }
  Progress = 0;
  for (std::size_t i = 0; i < kPartitions.size(); ++i) {
    const char partition = kPartitions[i];
    ShowProgress();
    // A partition that an earlier run of the chain finished is not compressed again.
    if (!chain::Done(Stage::kCompress, static_cast<int>(i)) && IndexHasRecords(partition))
      CompressPartition(static_cast<int>(i), text, *ahead);
    AdvanceProgress(partition);
  }
}
