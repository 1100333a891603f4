/*
 * Writes each readable song to a file of its own and keeps two lists beside them, songs.jsonl and
 * SHA256SUMS. ExportDatabase refuses a running or unfinished upgrade, prepares the directory, then
 * lets ForEachSong drive one callback that formats, writes and closes a song's file before it adds
 * the digest and the index line. A song that cannot be read gets an index line with an error and
 * no file, and the export goes on. A host failure throws and leaves what was written so far.
 */
#include "dbtool/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "dbtool/counted.h"
#include "dbtool/export_format.h"
#include "dbtool/sha256.h"
#include "dbtool/songs.h"
#include "dbtool/utf8_text.h"

using upgrader::kPartitions;
using upgrader::SongRecord;

namespace chorixdb {

namespace {

namespace fs = std::filesystem;

// A new file, never one that exists: O_EXCL keeps an export from writing over anything.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) : path_(path) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw DbError(HostErrorText("cannot create " + path.string(), errno));
  }
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      // write may take just part of the bytes; the loop offers the rest again.
      ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
      // tried for ever.
      if (n <= 0) throw DbError(HostErrorText("cannot write " + path_.string(), n < 0 ? errno : ENOSPC));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // fd_ is given up first, so the destructor cannot close the same number again, even when this
  // throws. Call it once, after the last Write.
  void Close() {
    int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) throw DbError(HostErrorText("cannot write " + path_.string(), errno));
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The export goes into a new or empty directory, and never into the database's DATA\.
void PrepareOutdir(const Database& db, const fs::path& outdir) {
  std::error_code ec;
  if (fs::exists(outdir, ec)) {
    if (!fs::is_directory(outdir, ec)) throw DbError(outdir.string() + " exists and is not a directory");
    if (!fs::is_empty(outdir, ec)) throw DbError(outdir.string() + " exists and is not empty");
  }
  if (db.HasDataDirectory()) {
    fs::path data = fs::canonical(db.HostPath("DATA"), ec);
    // weakly_canonical accepts a target that does not exist yet, which canonical would not.
    fs::path target = fs::weakly_canonical(outdir, ec);
    // Compares whole path components, so with DATA at /db/DATA the target /db/DATA/out is refused,
    // as is DATA itself, while /db/DATA2 passes.
    auto [d, t] = std::mismatch(data.begin(), data.end(), target.begin(), target.end());
    if (!ec && d == data.end()) throw DbError(outdir.string() + " lies inside the database's DATA directory");
  }
  // An existing directory is no error here, and missing parents are made as well.
  fs::create_directories(outdir, ec);
  if (ec) throw DbError(HostErrorText("cannot make " + outdir.string(), ec.value()));
}

// A pass over the song records alone, without decoding a text, to give the progress line its
// total.
std::int64_t SongCount(const Database& db) {
  std::int64_t count = 0;
  for (char letter : kPartitions) {
    Partition p;
    OpenPartition(db, letter, p);
    if (p.in_use()) count += RecordReader(p.songs, SongRecord::kSize).count();
  }
  return count;
}

}  // namespace

int ExportDatabase(const Database& db, const ExportOptions& options, std::ostream& err) {
  db.RefuseDuringUpgrade(true);
  TextForm form = TextFormOf(db);
  fs::path outdir(options.outdir);
  PrepareOutdir(db, outdir);
  std::int64_t total = options.progress ? SongCount(db) : 0, done = 0;
  OutputFile index(outdir / "songs.jsonl");
  // "<digest>  <file>" lines that `sha256sum -c` checks from OUTDIR. SafeFileName leaves
  // no '\' or newline in a name, so no name needs the escaped form.
  OutputFile sums(outdir / "SHA256SUMS");
  FaultCounter faults(err);
  char made = 0;  // the last partition whose folder exists
  std::string line;
  ForEachSong(db, form, true, [&](const Song& song) {
    line = "{\"partition\":" + JsonString(std::string(1, song.partition)) + ",\"record\":" +
           std::to_string(song.record) + ",\"title\":" + JsonString(NameUtf8(song.name));
    line += ",\"format\":" + JsonString(FormatName(options.format));
    if (song.entry.fault == EntryFault::kNone) {
      // The folder is made at the first readable song, so a partition without one gets no folder.
      // An existing folder is no error for create_directory; made just saves the repeated calls.
      if (made != song.partition) {
        std::error_code ec;
        fs::create_directory(outdir / std::string(1, song.partition), ec);
        if (ec) throw DbError(HostErrorText("cannot make a folder in " + outdir.string(), ec.value()));
        made = song.partition;
      }
      std::string file = std::string(1, song.partition) + "/" +
                         SafeFileName(song.record, song.name, FormatExtension(options.format));
      OutputFile text(outdir / file);
      std::string bytes = FormatSong(options.format, song.name, SongId(song.partition, song.record), song.entry.text);
      text.Write(bytes);
      text.Close();
      // This digest is of the formatted bytes, as sha256sum will see them in the file. The sha256
      // field below is of the decoded text, so it does not depend on the chosen format.
      std::string file_sha256 = Sha256Hex(bytes);
      sums.Write(file_sha256 + "  " + file + "\n");
      line += ",\"file\":" + JsonString(file) + ",\"stored_bytes\":" + std::to_string(song.entry.stored) +
              ",\"text_bytes\":" + std::to_string(song.entry.text.size()) + ",\"sha256\":" +
              JsonString(Sha256Hex(song.entry.text)) + ",\"file_sha256\":" + JsonString(file_sha256) + "}\n";
    } else {
      faults.Report(song);
      // A negative stored has no size to show and becomes null.
      line += ",\"file\":null,\"stored_bytes\":" +
              (song.entry.stored >= 0 ? std::to_string(song.entry.stored) : std::string("null")) +
              ",\"text_bytes\":null,\"sha256\":null,\"file_sha256\":null,\"error\":" +
              JsonString(DescribeEntryFault(song.entry, song.data)) + "}\n";
    }
    // Written after the text file is closed, so a line that names a file stands for one that was
    // written in full.
    index.Write(line);
    ++done;
    // With 600 songs the count is shown at 256, 512 and 600.
    if (options.progress && (done % 256 == 0 || done == total))
      err << "\rchorixdb: exported " << done << " of " << Counted(total, "song", "songs") << std::flush;
  });
  // Closed by hand so that a late write error throws; the destructor would ignore it.
  index.Close();
  sums.Close();
  if (options.progress && total > 0) err << "\n";
  return faults.count();
}

}  // namespace chorixdb
