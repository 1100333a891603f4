/*
 * Checks a whole database, writes each fault as a text line or a JSON object, and returns the
 * number of faults. Run reads the version first, because its text form decides how entries are
 * read, then looks for leftovers in DATA, and then takes the partitions one by one: record files,
 * song entries, and last the layout of the data file. The leftover step has to come before the
 * partitions, since CheckSongs uses the temporary file it may open to explain bad entries. Report
 * counts the faults, and the totals gathered on the way feed the closing summary.
 */
#include "dbtool/check.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "common/letter_case.h"
#include "dbtool/counted.h"
#include "dbtool/partition.h"
#include "dbtool/song_entry.h"
#include "dbtool/utf8_text.h"
#include "dbtool/version_file.h"
#include "upgrader/temporary_names.h"
#include "platform/host_dir.h"

using common::SameIgnoringCase;
using upgrader::AlbumRecord;
using upgrader::GetLe32;
using upgrader::IndexRecord;
using upgrader::kPartitions;
using upgrader::kTempDataName;
using upgrader::PartitionFileName;
using upgrader::SongRecord;

namespace chorixdb {

namespace {

// Where an entry lies in its data file, for the search of shared, overlapping and
// orphan bytes.
struct Frame {
  // The end is exclusive and cut to the size of the data file, so the last byte is end - 1.
  std::int64_t start, end;
  std::int64_t record;
};

// Where a fault lies: "version", "DATA" or a partition letter, and a record of it.
struct Place {
  std::string part;
  std::string_view noun = {};  // "group", "album", "song"; empty for the whole file or partition
  std::int64_t record = -1;
};

Place In(char letter, std::string_view noun = {}, std::int64_t record = -1) {
  return {std::string(1, letter), noun, record};
}

struct Totals {
  int in_use = 0;
  // stored also takes in entries whose form is unknown, while decoded counts only texts that were
  // decoded, so the two figures cover the same songs only while all_read holds.
  std::int64_t groups = 0, albums = 0, songs = 0, stored = 0, decoded = 0;
  bool all_read = true;  // every text was read and decoded
};

// Good for one Run, since the counters are never set back. The database and the options are held
// by reference and must outlive the checker.
class Checker {
 public:
  Checker(const Database& db, const CheckOptions& options, std::ostream& out)
      : db_(db), options_(options), out_(out) {}
  int Run();

 private:
  // The message is the parts one after the other.
  template <typename... Parts>
  void Fault(const Place& where, const Parts&... parts) {
    // The parts appear as a stream writes them, so a byte value has to be cast to int first, as
    // CheckName does, or it would come out as a character.
    std::ostringstream message;
    (message << ... << parts);
    Report(where, message.str());
  }
  void Report(const Place& where, const std::string& message);
  // The lines that describe the database beside its faults.
  bool Describing() const { return !options_.json && !options_.quiet; }
  void CheckVersion();
  void CheckLeftovers();
  void CheckPartition(char letter);
  void CheckRecordFile(Partition& p, RecordKind kind, std::int64_t& total);
  void CheckName(char letter, RecordKind kind, std::int64_t k, std::string_view record);
  void CheckSongs(Partition& p);
  void CheckFrames(const Partition& p, std::vector<Frame>& frames);
  void DescribeGap(const Partition& p, std::int64_t from, std::int64_t to);
  void Summary();

  const Database& db_;
  const CheckOptions& options_;
  std::ostream& out_;
  int faults_ = 0;
  VersionInfo version_;
  InputFile temp_data_;  // DATA\data.$$$, when a compress pass left it
  // Set together with temp_data_, so a window that is not null also tells that the temporary file
  // is open.
  std::unique_ptr<WindowReader> temp_window_;
  Totals totals_;
};

int Checker::Run() {
  version_ = ReadVersion(db_);
  bool data_dir = db_.HasDataDirectory();
  // Either one missing is an ordinary fault and the check goes on; only when both are missing is
  // the directory taken for no database at all.
  if (!version_.present && !data_dir)
    throw DbError(db_.root() + " holds no Chorix database: neither the file version nor the directory DATA");
  CheckVersion();
  // The check still goes on, but this counts as a fault, so the result is not 0 even if the files
  // turn out sound.
  if (db_.UpgradeRunning())
    Fault({"DATA"}, "an upgrade is running (it holds DATA locked): the files change while they are read");
  if (!data_dir) {
    Fault({"DATA"}, "the directory DATA is missing");
  } else {
    CheckLeftovers();
    for (char letter : kPartitions) CheckPartition(letter);
  }
  Summary();
  return faults_;
}

// Faults are written even when quiet is set. A fault of a whole file or partition has an empty
// noun, and then kind and record are both left out, so the -1 in record is not shown.
void Checker::Report(const Place& where, const std::string& message) {
  ++faults_;
  if (options_.json) {
    out_ << "{\"type\":\"fault\",\"place\":" << JsonString(where.part);
    if (!where.noun.empty()) out_ << ",\"kind\":" << JsonString(where.noun) << ",\"record\":" << where.record;
    out_ << ",\"message\":" << JsonString(message) << "}\n";
    return;
  }
  out_ << "fault " << where.part;
  if (!where.noun.empty()) out_ << " " << where.noun << " " << where.record;
  out_ << ": " << message << "\n";
}

// Neither fault here ends the run: names, record files and the layout of the data files can be
// checked without knowing the text form.
void Checker::CheckVersion() {
  if (!version_.present) {
    Fault({"version"}, "the file version is missing; the texts cannot be judged as raw or compressed");
    return;
  }
  if (Describing()) {
    out_ << "version: \"" << NameUtf8(version_.line) << "\" (" << HexBytes(version_.line) << ")";
    if (!version_.name.empty()) out_ << ", version " << version_.name;
    out_ << "\n";
  }
  if (version_.name.empty())
    Fault({"version"}, "the first line is no known version text; the texts cannot be judged as raw or compressed");
}

void Checker::CheckLeftovers() {
  for (const std::string& name : db_.DataNames()) {
    if (name.find('$') == std::string::npos) continue;
    std::string dos_name = "DATA\\" + name;
    InputFile file;
    bool directory = dos::IsDirectory(db_.HostPath(dos_name));
    // The directory test comes first so that a directory is not opened as a file. When there is no
    // size to give, the text stays empty and the leftover is reported without it.
    std::string size = !directory && db_.Open(file, dos_name) ? " (" + Counted(file.size(), "byte", "bytes") + ")" : "";
    // The constant begins with the five characters of "DATA\", which the names from DataNames do
    // not carry.
    if (SameIgnoringCase(name, kTempDataName.substr(5))) {
      Fault({"DATA"}, dos_name, size, " is left over: a compress pass of an upgrade did not finish rebuilding a data file");
      if (file.IsOpen()) {
        // The file is moved into the member before the reader is built, because the local one ends
        // with this pass of the loop.
        temp_data_ = std::move(file);
        temp_window_ = std::make_unique<WindowReader>(temp_data_);
      }
    } else {
      Fault({"DATA"}, dos_name, size, " is a temporary file left over by a run that did not finish");
    }
  }
}

// A missing index is a fault, while an index without groups ends the check with a note at most,
// which is not counted. Only a partition past both tests adds to in_use and has its other files
// checked.
void Checker::CheckPartition(char letter) {
  Partition p;
  OpenPartition(db_, letter, p);
  if (!p.index.IsOpen()) {
    Fault(In(letter), PartitionFileName("index", letter), " is missing");
    return;
  }
  if (!p.in_use()) {
    if (Describing() && p.album.size() + p.songs.size() + p.data.size() > 0)
      out_ << "note " << letter << ": " << p.index.dos_name()
           << " holds no group, so its other files are passed over, as the upgrader passes them over\n";
    return;
  }
  ++totals_.in_use;
  RecordReader groups(p.index, IndexRecord::kSize), albums(p.album, AlbumRecord::kSize),
      songs(p.songs, SongRecord::kSize);
  if (Describing()) {
    out_ << "partition " << letter << ": " << Counted(groups.count(), "group", "groups") << ", "
         << Counted(albums.count(), "album", "albums") << ", " << Counted(songs.count(), "song", "songs") << "; ";
    if (p.data.IsOpen())
      out_ << p.data.dos_name() << " " << Counted(p.data.size(), "byte", "bytes") << "\n";
    else
      out_ << "no data file\n";
  }
  CheckRecordFile(p, RecordKind::kGroup, totals_.groups);
  CheckRecordFile(p, RecordKind::kAlbum, totals_.albums);
  CheckRecordFile(p, RecordKind::kSong, totals_.songs);
  CheckSongs(p);
}

void Checker::CheckRecordFile(Partition& p, RecordKind kind, std::int64_t& total) {
  const RecordLayout& layout = LayoutOf(kind);
  InputFile& file = p.file(kind);
  std::string dos_name = PartitionFileName(layout.file_kind, p.letter);
  if (!file.IsOpen()) {
    Fault(In(p.letter), dos_name, " is missing");
    return;
  }
  RecordReader reader(file, layout.size);
  // Bytes left after the last whole record are a fault, but the whole records before them are
  // still counted and read.
  if (reader.tail() != 0)
    Fault(In(p.letter), file.dos_name(), " ends in ", Counted(reader.tail(), "byte that makes", "bytes that make"),
          " no whole record of ", layout.size);
  // Groups are left out because CheckPartition comes this far only when the index holds some.
  if (reader.count() == 0 && kind != RecordKind::kGroup)
    Fault(In(p.letter), file.dos_name(), " holds no ", layout.noun, ", though ", p.index.dos_name(), " holds groups");
  total += reader.count();
  if (kind == RecordKind::kSong) return;  // the songs are read with their texts
  // next() already stands behind the record just handed out, so that record's own number is one
  // less.
  for (std::string_view record = reader.Next(); !record.empty(); record = reader.Next())
    CheckName(p.letter, kind, reader.next() - 1, record);
}

void Checker::CheckName(char letter, RecordKind kind, std::int64_t k, std::string_view record) {
  const RecordLayout& layout = LayoutOf(kind);
  // The name length is the first byte of the record. Going through unsigned char keeps a length of
  // 200 from being shown as -56 where char is signed.
  if (NameTooLong(record, layout.name_max))
    Fault(In(letter, layout.noun, k), "name length ", static_cast<int>(static_cast<unsigned char>(record[0])),
          " exceeds ", layout.name_max);
}

void Checker::CheckSongs(Partition& p) {
  // CheckRecordFile has already reported the missing file.
  if (!p.songs.IsOpen()) return;
  const InputFile* data = p.data.IsOpen() ? &p.data : nullptr;
  WindowReader window(p.data);
  RecordReader songs(p.songs, SongRecord::kSize);
  if (data == nullptr && songs.count() > 0) {
    std::string rebuilt =
        temp_data_.IsOpen() ? " (" + temp_data_.dos_name() + " may be the rebuilt file, never renamed)" : "";
    // One fault stands for all songs of the partition, since without the data file each of them
    // would fail for the same reason.
    Fault(In(p.letter), PartitionFileName("data", p.letter), " is missing, though ", p.songs.dos_name(), " holds ",
          Counted(songs.count(), "song", "songs"), ": their records point into no file", rebuilt);
    totals_.all_read = false;
    return;
  }
  // Entries whose texts are compressed streams themselves: under an old version, a
  // partition that an unfinished upgrade compressed; from 1.0 on, texts compressed twice.
  std::vector<std::int64_t> compressed_again;
  std::int64_t nonempty = 0;  // an empty text is its own compressed stream
  std::vector<Frame> frames;
  for (std::string_view record = songs.Next(); !record.empty(); record = songs.Next()) {
    std::int64_t k = songs.next() - 1;
    CheckName(p.letter, RecordKind::kSong, k, record);
    SongEntry entry = ReadSongEntry(data, &window, SongDataOffset(record), version_.form);
    // An entry with a fault is kept too unless stored is negative, so that CheckFrames does not
    // report its bytes a second time as a gap. The cut keeps an entry that runs past the end of
    // the file from covering bytes that do not exist.
    if (entry.stored >= 0) frames.push_back({entry.offset, std::min(entry.end(), p.data.size()), k});
    if (entry.fault == EntryFault::kNone || entry.fault == EntryFault::kUnknownForm) totals_.stored += entry.stored;
    if (entry.fault == EntryFault::kUnknownForm) {
      totals_.all_read = false;
      continue;
    }
    if (entry.fault != EntryFault::kNone) {
      // The same offset is tried in the leftover temporary file, read as compressed whatever the
      // version says. A sound entry there only adds an explanation; the song still counts as a
      // fault.
      std::string rewritten =
          temp_window_ && ReadSongEntry(&temp_data_, temp_window_.get(), entry.offset, TextForm::kCompressed).fault ==
                              EntryFault::kNone
              ? "; it is a sound entry of " + temp_data_.dos_name() +
                    ": the record was rewritten by a compress pass that did not finish"
              : "";
      Fault(In(p.letter, "song", k), DescribeEntryFault(entry, data), rewritten);
      totals_.all_read = false;
      continue;
    }
    totals_.decoded += static_cast<std::int64_t>(entry.text.size());
    if (!entry.text.empty()) ++nonempty;
    if (IsCompressedStream(entry.text)) compressed_again.push_back(k);
  }
  std::string what = version_.form == TextForm::kRaw
                         ? "is a compressed stream, though version " + std::string(version_.name) +
                               " stores texts uncompressed: compressed by an upgrade that did not finish"
                         : "decodes to a compressed stream again: compressed twice";
  // With 37 texts that are not empty, 37 hits give one fault for the partition, but 36 hits give
  // 36 faults. A single hit is reported under its own song number even when it is the only such
  // text. Songs whose entries failed are in neither count.
  if (compressed_again.size() >= 2 && static_cast<std::int64_t>(compressed_again.size()) == nonempty) {
    Fault(In(p.letter), "every song's entry ", what);
  } else {
    for (std::int64_t k : compressed_again) Fault(In(p.letter, "song", k), "the entry ", what);
  }
  if (data != nullptr) CheckFrames(p, frames);
}

// Sweeps the entries in order of their start, with covered as the first byte that no entry has
// reached yet. For entries 0 to 99, 60 to 89 and 120 to 149, the second overlaps the first and
// leaves covered at 100, and the third then shows a gap from 100 to 119.
void Checker::CheckFrames(const Partition& p, std::vector<Frame>& frames) {
  // Equal starts are ordered by record number, so the lowest record counts as the owner of a
  // shared entry.
  std::sort(frames.begin(), frames.end(),
            [](const Frame& a, const Frame& b) { return a.start != b.start ? a.start < b.start : a.record < b.record; });
  std::int64_t covered = 0;
  // Both pointers lead into frames, which must not grow or be reordered after the sort.
  const Frame* reach = nullptr;  // the frame that reaches furthest so far
  const Frame* before = nullptr;
  for (const Frame& f : frames) {
    // before is not moved on here, so if songs 5, 9 and 12 share an entry, 9 and 12 are both
    // reported against 5. The same start means the same length field, so covered loses nothing.
    if (before && f.start == before->start) {
      Fault(In(p.letter, "song", f.record), "shares its entry at ", f.start, " with song ", before->record);
      continue;
    }
    if (reach && f.start < covered) {
      Fault(In(p.letter, "song", f.record), "its entry (bytes ", f.start, " to ", f.end - 1,
            ") overlaps the entry of song ", reach->record, " (bytes ", reach->start, " to ", reach->end - 1, ")");
    } else if (f.start > covered) {
      DescribeGap(p, covered, f.start);
    }
    before = &f;
    // An entry lying inside an earlier one must not pull covered back, or the bytes behind it
    // would be reported as a gap.
    if (f.end > covered) {
      covered = f.end;
      reach = &f;
    }
  }
  // Takes the bytes behind the last entry, or the whole file when no entry was found.
  if (covered < p.data.size()) DescribeGap(p, covered, p.data.size());
}

// Bytes of the data file that no song's entry covers: one or more whole entries that no
// record points to, or bytes that are no entry at all.
void Checker::DescribeGap(const Partition& p, std::int64_t from, std::int64_t to) {
  WindowReader window(p.data);
  std::int64_t at = from, entries = 0;
  // Follows the chain of four-byte lengths and calls the gap entries only if it lands exactly on
  // its end. In a gap from 100 up to 130, lengths 8 and 14 lead to 112 and 130, which makes two
  // entries; a second length of 20 would lead to 136, and the whole gap is then said to belong to
  // no entry.
  while (at + 4 <= to) {
    std::int64_t end = at + 4 + GetLe32(window.Bytes(at, 4).data());
    if (end > to) break;
    at = end;
    ++entries;
  }
  Fault(In(p.letter), "bytes ", from, " to ", to - 1, " of ", p.data.dos_name(),
        at == to && entries > 0 ? " hold " + Counted(entries, "entry", "entries") + " that no song record points to"
                                : std::string(" belong to no song's entry"));
}

void Checker::Summary() {
  // Asked before json, so quiet drops the summary in both forms.
  if (options_.quiet) return;
  if (options_.json) {
    // An unknown version is written as a bare null, not as a string.
    out_ << "{\"type\":\"summary\",\"version\":"
         << (version_.name.empty() ? "null" : JsonString(std::string(version_.name)))
         << ",\"partitions\":" << kPartitions.size() << ",\"in_use\":" << totals_.in_use
         << ",\"groups\":" << totals_.groups << ",\"albums\":" << totals_.albums << ",\"songs\":" << totals_.songs
         << ",\"stored_bytes\":" << totals_.stored << ",\"decoded_bytes\":" << totals_.decoded
         << ",\"all_read\":" << (totals_.all_read ? "true" : "false") << ",\"faults\":" << faults_ << "}\n";
    return;
  }
  // When some text could not be read, the line says that the decoded figure covers only those that
  // were.
  out_ << "summary: " << kPartitions.size() << " partitions, " << totals_.in_use << " in use: "
       << Counted(totals_.groups, "group", "groups") << ", " << Counted(totals_.albums, "album", "albums") << ", "
       << Counted(totals_.songs, "song", "songs") << "; texts " << Counted(totals_.stored, "byte", "bytes")
       << " stored, " << Counted(totals_.decoded, "byte", "bytes") << " decoded"
       << (totals_.all_read ? "; " : " of those read; ");
  if (faults_ == 0)
    out_ << "no faults\n";
  else
    out_ << Counted(faults_, "fault", "faults") << "\n";
}

}  // namespace

int CheckDatabase(const Database& db, const CheckOptions& options, std::ostream& out) {
  return Checker(db, options, out).Run();
}

// The Database made here lives until the check returns, which is as long as the checker's
// reference to it is used.
int CheckDirectory(const std::string& dir, const CheckOptions& options, std::ostream& out) {
  Database db(dir);
  return CheckDatabase(db, options, out);
}

}  // namespace chorixdb
