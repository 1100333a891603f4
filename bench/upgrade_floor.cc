// upgrade_floor [--no-sync] DIR: the least work that takes the beta database in DIR to 1.3 as
// `upgrade` does, with the same durable steps, the yardstick of bench/compare_upgrade.sh.
// Every old file is read whole once, every song text is coded in memory with our coder,
// both name passes run in memory, and each file is written whole at the point where
// `upgrade`'s protocol needs it on the disk (upgrader/partition_switch.h,
// upgrader/chain_record.h): the same fsyncs of the same files and of DATA, the same
// links, renames and deletes, in the same order. --no-sync leaves the syncs out, to show
// what they cost. No prompts, no screen, no checks beyond what the work needs: any
// failure ends it with status 1.
//
// Its result is byte for byte the one `upgrade` leaves, which the script checks, so the
// two do the same work.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/fix_case.h"
#include "compressor/lzw_coder.h"
#include "upgrader/database.h"
#include "upgrader/recase_names.h"

namespace {

const char* root = ".";
bool sync_data = true;

const std::string kData = "DATA";
const std::string kTempData = "DATA/data.$$$";
const std::string kOldData = "DATA/olddata.$$$";
const std::string kSavedRecords = "DATA/records.$$$";
const std::string kChainRecord = "DATA/upgrade.$$$";
const std::string kNewChainRecord = "DATA/newchain.$$$";

std::string HostPath(const std::string& name) { return std::string(root) + "/" + name; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "upgrade_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string Partition(const char* kind, char partition) { return std::string("DATA/") + kind + "." + partition; }

// Reads the file whole into bytes, whose memory is reused from file to file.
void ReadWhole(const std::string& name, std::string& bytes) {
  int fd = open(HostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + name);
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) Fail("size of " + name);
  bytes.resize(static_cast<std::size_t>(size));
  if (pread(fd, bytes.data(), bytes.size(), 0) != size || close(fd) != 0) Fail("read " + name);
}

std::string ReadWhole(const std::string& name) {
  std::string bytes;
  ReadWhole(name, bytes);
  return bytes;
}

// Writes bytes at offset at of the file, then syncs it, as the protocol has it on the
// disk from here on.
void WriteDurable(const std::string& name, const std::string& bytes, int flags = 0, off_t at = 0) {
  int fd = open(HostPath(name).c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
  if (fd < 0) Fail("open " + name);
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size()) ||
      (sync_data && fsync(fd) != 0) || close(fd) != 0)
    Fail("write " + name);
}

void CreateDurable(const std::string& name, const std::string& bytes) { WriteDurable(name, bytes, O_CREAT | O_TRUNC); }

void SyncDir(const std::string& name) {
  if (!sync_data) return;
  int fd = open(HostPath(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) Fail("sync " + name);
}

void Rename(const std::string& from, const std::string& to) {
  if (rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0) Fail("rename " + from);
}

void Unlink(const std::string& name) {
  if (unlink(HostPath(name).c_str()) != 0) Fail("delete " + name);
}

// A change of the chain record: a new one synced, renamed over the old, DATA synced.
// Its content is the floor's own; the record is gone at the end.
void WriteChainRecord() {
  CreateDurable(kNewChainRecord, std::string(16, '\0'));
  Rename(kNewChainRecord, kChainRecord);
  SyncDir(kData);
}

// The copy of a partition's song records with their old offsets, in the copy file's
// layout: header, one section, trailer.
std::string SavedCopy(char partition, const std::string& songs) {
  std::string copy = "CHXSAVED";
  copy += partition;
  char section[5] = {'s'};
  PutLe32(section + 1, static_cast<std::uint32_t>(songs.size()));
  copy.append(section, sizeof section);
  copy += songs;
  copy += "CHXSAVED";
  return copy;
}

// Both name passes over every record of a record file held in memory: the first step's
// rule, then the current one, each stored back as a pass stores it. The last record is
// left in last.
template <class R>
void RecaseAll(std::string& file, R& last) {
  for (std::size_t at = 0; at + R::kSize <= file.size(); at += R::kSize) {
    std::memcpy(last.bytes.data(), file.data() + at, R::kSize);
    for (CaseRule rule : {FixCaseBasic, FixCase}) {
      String255 name = NameOf(last);
      rule(name);
      StoreName(last, name);
    }
    std::memcpy(file.data() + at, last.bytes.data(), R::kSize);
  }
}

// The texts of songs, coded into the new data file fd, each with the next at hand as
// upgrade codes them; each record then points at its entry. The file is written every
// 256 KiB as it grows and the disk asked to write that at once, as upgrade does, so that
// the sync before the switch has little left to wait for; coded's memory is reused from
// partition to partition.
void CompressAll(std::string& songs, const std::string& data, int fd) {
  constexpr std::size_t kPiece = 256 * 1024;
  static LzwCoder coder;
  static std::string coded;
  coded.clear();
  off_t written = 0;
  auto write_out = [&](bool hint) {
    if (write(fd, coded.data(), coded.size()) != static_cast<ssize_t>(coded.size()) ||
        (sync_data && hint &&
         sync_file_range(fd, written, static_cast<off_t>(coded.size()), SYNC_FILE_RANGE_WRITE) != 0))
      Fail("write " + kTempData);
    written += static_cast<off_t>(coded.size());
    coded.clear();
  };
  // The text of the song whose record is at offset at of songs, before the record is rewritten.
  auto text_of = [&](std::size_t at) {
    SongRecord record;
    std::memcpy(record.bytes.data(), songs.data() + at, SongRecord::kSize);
    auto start = static_cast<std::size_t>(DataOffset(record));
    std::uint32_t length = GetLe32(data.data() + start);
    return std::span(data).subspan(start + 4, length);
  };
  SongRecord song;
  for (std::size_t at = 0; at + SongRecord::kSize <= songs.size(); at += SongRecord::kSize) {
    const std::span<const char> text = text_of(at);
    const std::size_t next_at = at + SongRecord::kSize;
    std::span<const char> next;
    if (next_at + SongRecord::kSize <= songs.size()) next = text_of(next_at);
    std::memcpy(song.bytes.data(), songs.data() + at, SongRecord::kSize);
    SetDataOffset(song, static_cast<std::int32_t>(written + static_cast<off_t>(coded.size())));
    std::memcpy(songs.data() + at, song.bytes.data(), SongRecord::kSize);
    const std::size_t length_field = coded.size();
    coded.append(4, '\0');
    const std::int32_t payload = coder.Code(
        text, [&](std::span<const char> block) { coded.append(block.data(), block.size()); }, next);
    PutLe32(coded.data() + length_field, static_cast<std::uint32_t>(payload));
    if (coded.size() >= kPiece) write_out(true);
  }
  write_out(false);  // the sync follows at once
}

// The new data file of a partition, coded from data, complete and synced.
void WriteNewData(std::string& songs, const std::string& data) {
  int fd = open(HostPath(kTempData).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("open " + kTempData);
  CompressAll(songs, data, fd);
  if ((sync_data && fsync(fd) != 0) || close(fd) != 0) Fail("write " + kTempData);
}

// A partition with records, held from the compress pass to the names passes.
struct Held {
  char partition;
  std::string index, songs;
};

// The compress pass's switch of one partition, through the states of
// partition_switch.h: new data file, copy of the old offsets, DATA, new offsets, link,
// delete, rename, DATA, the chain record past the partition, the leftovers deleted.
void CompressPartition(Held& held) {
  const std::string data_name = Partition("data", held.partition);
  const std::string songs_name = Partition("songs", held.partition);
  static std::string data;  // the largest file, its memory reused
  ReadWhole(songs_name, held.songs);
  ReadWhole(data_name, data);
  const std::string old_songs = held.songs;
  WriteNewData(held.songs, data);
  CreateDurable(kSavedRecords, SavedCopy(held.partition, old_songs));
  SyncDir(kData);
  WriteDurable(songs_name, held.songs);
  if (link(HostPath(data_name).c_str(), HostPath(kOldData).c_str()) != 0) Fail("link " + data_name);
  Unlink(data_name);
  Rename(kTempData, data_name);
  SyncDir(kData);
  WriteChainRecord();
  Unlink(kOldData);
  Unlink(kSavedRecords);
}

// Both names passes of one partition, each record file written and synced once, as the
// second pass leaves it; last_album is the album buffer the passes share.
void RecasePartition(Held& held, AlbumRecord& last_album) {
  std::string album = ReadWhole(Partition("album", held.partition));
  IndexRecord last_index;
  SongRecord last_song;
  RecaseAll(held.index, last_index);
  RecaseAll(album, last_album);
  RecaseAll(held.songs, last_song);
  WriteDurable(Partition("index", held.partition), held.index);
  WriteDurable(Partition("album", held.partition), album);
  WriteDurable(Partition("songs", held.partition), held.songs);
}

}  // namespace

int main(int argc, char** argv) {
  sync_data = !(argc == 3 && std::strcmp(argv[1], "--no-sync") == 0);
  if (argc != 2 && sync_data) {
    std::fprintf(stderr, "usage: upgrade_floor [--no-sync] DIR\n");
    return 2;
  }
  root = argv[argc - 1];
  std::vector<Held> partitions;
  for (char partition : kPartitions) {
    std::string index = ReadWhole(Partition("index", partition));
    if (index.size() < IndexRecord::kSize) continue;
    if (partitions.empty()) WriteChainRecord();  // the chain's first change
    partitions.push_back({partition, std::move(index), {}});
    CompressPartition(partitions.back());
  }
  WriteChainRecord();  // the first step done
  AlbumRecord last_album;  // what the names passes leave in the album buffer
  for (Held& held : partitions) RecasePartition(held, last_album);
  WriteChainRecord();  // the second step done
  WriteChainRecord();  // the third step done
  // The deletion marker, after the whole records of partition T's album file, with the
  // record number it goes at kept in the chain record first.
  WriteChainRecord();
  const std::string album_t = Partition("album", 'T');
  const std::string album = ReadWhole(album_t);
  StoreName(last_album, DeletedMarker);
  const off_t at = static_cast<off_t>(album.size() / AlbumRecord::kSize * AlbumRecord::kSize);
  WriteDurable(album_t, std::string(last_album.bytes.begin(), last_album.bytes.end()), 0, at);
  CreateDurable("version", std::string(CurrentVersion) + "\r\n");
  Unlink(kChainRecord);
  SyncDir(kData);
  return 0;
}
