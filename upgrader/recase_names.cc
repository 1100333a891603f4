#include "upgrader/recase_names.h"

#include <string>
#include <string_view>

#include "upgrader/chain_record.h"
#include "upgrader/database.h"
#include "upgrader/progress.h"
#include "upgrader/record_file.h"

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
void RecaseFile(const char* kind, char partition, R& buffer, CaseRule rule) {
  RecordFile file;
  file.Open(kProcedure, PartitionFileName(kind, partition), R::kSize);
  RecaseRecords(file, buffer, rule);
  file.Sync();
  file.Close();
}

}  // namespace

void RecaseNames(CaseRule rule) {
  Progress = 0;
  for (std::size_t i = 0; i < kPartitions.size(); ++i) {
    const char partition = kPartitions[i];
    const int at = static_cast<int>(i);
    ShowProgress();
    // A partition that an earlier run of the chain finished is not re-capitalised again.
    if (chain::Done(Stage::kNames, at)) {
      AdvanceProgress(partition);
      continue;
    }
    RecordFile index;
    index.Open(kProcedure, PartitionFileName("index", partition), IndexRecord::kSize);
    if (index.Count() == 0) {
      index.Close();
    } else {
      // A partition caught half-done by a crash is done again from its start: casing a
      // name again changes nothing, under either rule. Its files are on the disk before
      // the chain record moves past it.
      chain::Reach(Stage::kNames, at);
      RecaseRecords(index, IndexBuffer, rule);
      index.Sync();
      index.Close();
      RecaseFile("album", partition, AlbumBuffer, rule);
      RecaseFile("songs", partition, SongBuffer, rule);
      chain::Reach(Stage::kNames, at + 1);
    }
    AdvanceProgress(partition);
  }
}
