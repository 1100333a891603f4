#include "upgrader/recase_names.h"

#include <optional>
#include <string>
#include <string_view>

#include "upgrader/chain_record.h"
#include "upgrader/database.h"
#include "upgrader/progress.h"
#include "upgrader/record_file.h"

using common::String255;

namespace upgrader {
namespace {

constexpr const char* kProcedure = "RecaseNames";

// Updates every record of an open file in place through buffer. The record is read
// before the end is tested, so a file without a whole record fails on its first read.
template <class R>
void RecaseRecords(RecordFile& file, R& buffer, CaseRule rule) {
  do {
    file.Read(buffer.bytes);
    String255 work = NameOf(buffer);
    rule(work);
    StoreName(buffer, work);
    file.Seek(file.Current() - 1);
    file.Write(buffer.bytes);
  } while (!file.Eof());
}

template <class R>
void RecaseFile(RecordFile& file, R& buffer, CaseRule rule, NamesOnDisk on_disk) {
  RecaseRecords(file, buffer, rule);
  if (on_disk == NamesOnDisk::kSynced) file.Sync();
  file.Close();
}

template <class R>
void RecaseFile(const char* kind, char partition, R& buffer, CaseRule rule, NamesOnDisk on_disk) {
  RecordFile file;
  file.Open(kProcedure, PartitionFileName(kind, partition), R::kSize);
  RecaseFile(file, buffer, rule, on_disk);
}

}  // namespace

std::optional<AlbumRecord> RecaseNames(CaseRule rule, NamesOnDisk on_disk) {
  std::optional<AlbumRecord> last_album;
  Progress = 0;
  for (std::size_t i = 0; i < kPartitions.size(); ++i) {
    const char partition = kPartitions[i];
    const int at = static_cast<int>(i);
    ShowProgress();
    // A pass that an earlier run of the chain finished is not done again.
    if (chain::Done(Stage::kNames, at)) {
      AdvanceProgress(partition);
      continue;
    }
    RecordFile index;
    index.Open(kProcedure, PartitionFileName("index", partition), IndexRecord::kSize);
    if (index.Count() == 0) {
      index.Close();
    } else {
      // The chain record does not follow the pass: a run after a crash does it again
      // from its start, since casing a name again changes nothing under either rule.
      RecaseFile(index, IndexBuffer, rule, on_disk);
      RecaseFile("album", partition, AlbumBuffer, rule, on_disk);
      last_album = AlbumBuffer;
      RecaseFile("songs", partition, SongBuffer, rule, on_disk);
    }
    AdvanceProgress(partition);
  }
  return last_album;
}

}  // namespace upgrader
