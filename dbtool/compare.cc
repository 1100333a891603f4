/*
 * Walks two copies of a database in step, partition by partition and record number by record
 * number, and writes what differs to out. Run refuses while an upgrade is running, finds the text
 * form of both copies, then has two Sides built per letter and passed to the name and song
 * comparisons. Records are paired by position alone, so a record inserted in the middle of one
 * copy can show up as changes in those after it. The counters in Comparer add up over the
 * partitions and feed the summary and the returned result.
 */
#include "dbtool/compare.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbtool/counted.h"
#include "dbtool/partition.h"
#include "dbtool/song_entry.h"
#include "dbtool/songs.h"
#include "dbtool/utf8_text.h"

using upgrader::kDeletedMarker;
using upgrader::kPartitions;
using upgrader::SongRecord;

namespace chorixdb {

namespace {

// One copy's partition, read record by record beside the other's.
struct Side {
  TextForm form;
  Partition p;
  // Stays null when the partition's data file is not open; the entry reader and the fault reports
  // are handed this pointer.
  const InputFile* data = nullptr;
  // Holds a reference to p.data, so p must be declared before it. A Side must not be copied or
  // moved, since the new window would still read the old object's file.
  WindowReader window{p.data};

  Side(const Database& db, TextForm form_in, char letter) : form(form_in) {
    OpenPartition(db, letter, p);
    if (p.data.IsOpen()) data = &p.data;
  }
  // Builds a separate reader just for its count, which leaves the comparison's own readers at
  // their first record. A partition not in use counts 0, so its records are not read.
  std::int64_t Count(RecordKind kind) { return p.in_use() ? RecordReader(p.file(kind), LayoutOf(kind).size).count() : 0; }
};

class Comparer {
 public:
  Comparer(const Database& old_db, const Database& new_db, const CompareOptions& options, std::ostream& out,
           std::ostream& err)
      : old_(old_db), new_(new_db), options_(options), out_(out), err_(err) {}
  CompareResult Run();

 private:
  void ComparePartition(char letter);
  void CompareNames(Side& o, Side& n, RecordKind kind);
  void CompareSongs(Side& o, Side& n);
  std::string Label(char letter, RecordKind kind, std::int64_t record) {
    if (kind == RecordKind::kSong) return SongId(letter, record);
    return std::string(1, letter) + " " + std::string(LayoutOf(kind).noun) + " " + std::to_string(record);
  }

  // The databases, the options and the streams are held by reference and must outlive the
  // Comparer.
  const Database& old_;
  const Database& new_;
  const CompareOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  TextForm old_form_ = TextForm::kUnknown, new_form_ = TextForm::kUnknown;
  CompareResult result_;
  // These serve the summary alone; the caller gets result_.
  std::int64_t songs_ = 0, differ_ = 0, only_old_ = 0, only_new_ = 0;
};

CompareResult Comparer::Run() {
  // A backup and its upgrade half-way are compared as they stand; only a running upgrade
  // leaves nothing to compare.
  old_.RefuseDuringUpgrade(false);
  new_.RefuseDuringUpgrade(false);
  old_form_ = TextFormOf(old_);
  new_form_ = TextFormOf(new_);
  for (char letter : kPartitions) ComparePartition(letter);
  if (options_.quiet) return result_;
  out_ << "summary: " << Counted(songs_, "song", "songs") << " in both; " << Counted(differ_, "text differs", "texts differ")
       << ", " << Counted(only_old_, "song", "songs") << " only in OLD, " << only_new_ << " only in NEW";
  // The renamed count covers group, album and song names together.
  if (!options_.texts_only) out_ << "; " << Counted(result_.renamed, "name differs", "names differ");
  out_ << "\n";
  return result_;
}

void Comparer::ComparePartition(char letter) {
  // Both Sides are made anew for a letter, so the files they hold are closed before the next
  // partition is opened.
  Side o(old_, old_form_, letter), n(new_, new_form_, letter);
  if (!options_.texts_only) {
    CompareNames(o, n, RecordKind::kGroup);
    CompareNames(o, n, RecordKind::kAlbum);
  }
  CompareSongs(o, n);
}

// Group and album records by number: names that differ, records in one copy only. The
// deletion marker that an upgrade appends to an album file is named as such.
void Comparer::CompareNames(Side& o, Side& n, RecordKind kind) {
  const RecordLayout& layout = LayoutOf(kind);
  char letter = o.p.letter;
  RecordReader a(o.p.file(kind), layout.size), b(n.p.file(kind), layout.size);
  // The longer file sets the length of the loop: with 5 records in OLD and 7 in NEW, k runs from 0
  // to 6, and records 5 and 6 have an empty view for OLD.
  std::int64_t count_a = o.Count(kind), count_b = n.Count(kind);
  for (std::int64_t k = 0; k < std::max(count_a, count_b); ++k) {
    // Next is called once for each k below the count, which keeps both readers at record k. An
    // empty view therefore means that the record is missing, not that its name is blank.
    std::string_view ra = k < count_a ? a.Next() : std::string_view(), rb = k < count_b ? b.Next() : std::string_view();
    std::string_view na = ra.empty() ? "" : RecordName(ra, layout.name_max);
    std::string_view nb = rb.empty() ? "" : RecordName(rb, layout.name_max);
    if (!ra.empty() && !rb.empty()) {
      if (na != nb) {
        ++result_.renamed;
        if (!options_.quiet)
          out_ << Label(letter, kind, k) << " name: \"" << NameUtf8(na) << "\" → \"" << NameUtf8(nb) << "\"\n";
      }
    } else if (rb.empty()) {
      // A record missing on one side is printed even when quiet, unlike a changed name.
      ++result_.differences;
      out_ << Label(letter, kind, k) << " only in OLD: \"" << NameUtf8(na) << "\"\n";
    } else if (kind == RecordKind::kAlbum && nb == kDeletedMarker) {
      // The marker adds nothing to differences, so a copy that gained just this record is not
      // counted as different.
      if (!options_.quiet)
        out_ << Label(letter, kind, k) << " only in NEW: the deletion marker that flags the partition for a rebuild\n";
    } else {
      ++result_.differences;
      out_ << Label(letter, kind, k) << " only in NEW: \"" << NameUtf8(nb) << "\"\n";
    }
  }
}

void Comparer::CompareSongs(Side& o, Side& n) {
  char letter = o.p.letter;
  RecordReader a(o.p.songs, SongRecord::kSize), b(n.p.songs, SongRecord::kSize);
  std::int64_t count_a = o.Count(RecordKind::kSong), count_b = n.Count(RecordKind::kSong);
  FaultCounter faults(err_);
  for (std::int64_t k = 0; k < std::max(count_a, count_b); ++k) {
    std::string_view ra = k < count_a ? a.Next() : std::string_view(), rb = k < count_b ? b.Next() : std::string_view();
    std::string id = SongId(letter, k);
    if (rb.empty()) {
      ++only_old_;
      ++result_.differences;
      out_ << id << " only in OLD: \"" << NameUtf8(RecordName(ra, SongRecord::kNameMax)) << "\"\n";
      continue;
    }
    if (ra.empty()) {
      ++only_new_;
      ++result_.differences;
      out_ << id << " only in NEW: \"" << NameUtf8(RecordName(rb, SongRecord::kNameMax)) << "\"\n";
      continue;
    }
    // From here both records exist; the pair is counted even if a text turns out to be unreadable.
    ++songs_;
    std::string_view na = RecordName(ra, SongRecord::kNameMax), nb = RecordName(rb, SongRecord::kNameMax);
    // Each side is decoded with its own form and window, and the comparison below is between the
    // decoded texts, not the stored bytes.
    SongEntry ea = ReadSongEntry(o.data, &o.window, SongDataOffset(ra), o.form);
    SongEntry eb = ReadSongEntry(n.data, &n.window, SongDataOffset(rb), n.form);
    bool readable = true;
    // Both copies are tested, so a song that is unreadable in each gets two reports but adds one
    // to differences.
    if (ea.fault != EntryFault::kNone) {
      faults.Report(Song{letter, k, na, ea, o.data});
      out_ << id << " cannot be read in OLD\n";
      readable = false;
    }
    if (eb.fault != EntryFault::kNone) {
      faults.Report(Song{letter, k, nb, eb, n.data});
      out_ << id << " cannot be read in NEW\n";
      readable = false;
    }
    if (!readable) {
      ++result_.differences;
    } else if (ea.text != eb.text) {
      ++differ_;
      ++result_.differences;
      // The form with four iterators stops at the end of the shorter text. Offsets count from 0:
      // "abc" against "axc" gives 1, and "abc" against "abcd" gives 3, the length of the shorter.
      auto first = std::mismatch(ea.text.begin(), ea.text.end(), eb.text.begin(), eb.text.end()).first;
      out_ << id << " text differs: " << Counted(static_cast<std::int64_t>(ea.text.size()), "byte", "bytes")
           << " in OLD, " << eb.text.size() << " in NEW, first difference at byte " << (first - ea.text.begin()) << "\n";
    }
    // Names are compared even when a text could not be read, and a changed name adds to renamed,
    // not to differences.
    if (!options_.texts_only && na != nb) {
      ++result_.renamed;
      if (!options_.quiet) out_ << id << " name: \"" << NameUtf8(na) << "\" → \"" << NameUtf8(nb) << "\"\n";
    }
  }
}

}  // namespace

CompareResult CompareDatabases(const Database& old_db, const Database& new_db, const CompareOptions& options,
                               std::ostream& out, std::ostream& err) {
  return Comparer(old_db, new_db, options, out, err).Run();
}

}  // namespace chorixdb
