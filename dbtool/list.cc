/*
 * Prints records or songs as tabbed or JSON lines and returns the number of unreadable songs.
 * Groups and albums need just their names and go through ForEachRecord; songs go through
 * ForEachSong, whose entries also carry sizes and faults. A faulty song still gets its line,
 * besides the report on err.
 */
#include "dbtool/list.h"

#include <string>

#include "dbtool/songs.h"
#include "dbtool/utf8_text.h"

namespace chorixdb {

namespace {

std::string Letter(char letter) { return std::string(1, letter); }

}  // namespace

int ListDatabase(const Database& db, const ListOptions& options, std::ostream& out, std::ostream& err) {
  db.RefuseDuringUpgrade(true);
  if (options.kind != RecordKind::kSong) {
    ForEachRecord(db, options.kind, [&](char letter, std::int64_t record, std::string_view name) {
      if (options.json)
        out << "{\"partition\":" << JsonString(Letter(letter)) << ",\"record\":" << record
            << ",\"name\":" << JsonString(NameUtf8(name)) << "}\n";
      else
        out << letter << '\t' << record << '\t' << NameUtf8(name) << '\n';
    });
    // This path reads no song entries, so there are no faults to count.
    return 0;
  }
  FaultCounter faults(err);
  // The stored size is the entry's length field; the text's size takes decoding it.
  ForEachSong(db, TextFormOf(db), options.sizes, [&](const Song& song) {
    bool readable = song.entry.fault == EntryFault::kNone;
    if (!readable) faults.Report(song);
    // An empty string stands for an unknown size and is shown as null or a dash; a size of 0 gives
    // "0" and stays distinct.
    std::string stored = song.entry.stored >= 0 ? std::to_string(song.entry.stored) : "";
    std::string text = readable ? std::to_string(song.entry.text.size()) : "";
    if (options.json) {
      out << "{\"partition\":" << JsonString(Letter(song.partition)) << ",\"record\":" << song.record
          << ",\"title\":" << JsonString(NameUtf8(song.name)) << ",\"stored_bytes\":" << (stored.empty() ? "null" : stored);
      if (options.sizes) out << ",\"text_bytes\":" << (text.empty() ? "null" : text);
      out << "}\n";
    } else {
      out << song.partition << '\t' << song.record << '\t' << NameUtf8(song.name) << '\t' << (stored.empty() ? "-" : stored);
      // A line has 4 columns without sizes and 5 with them.
      if (options.sizes) out << '\t' << (text.empty() ? "-" : text);
      out << '\n';
    }
  });
  return faults.count();
}

}  // namespace chorixdb
