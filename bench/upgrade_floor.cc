// upgrade_floor [--no-sync] DIR: the least work that takes the beta database in DIR to 1.3 as
// `upgrade` does, the yardstick of bench/compare_upgrade.sh. Every file is read whole
// once and written whole once, every song text is coded in memory with our coder, both
// name passes run in memory, and the new data file of each partition is synced once
// before it takes the old one's name (as a crash-safe switch must; --no-sync leaves that
// out, to show what the syncs cost). No prompts, no screen,
// no checks beyond what the work needs: any failure ends it with status 1.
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

std::string HostPath(const std::string& name) { return std::string(root) + "/" + name; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "upgrade_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string Partition(const char* kind, char partition) { return std::string("DATA/") + kind + "." + partition; }

std::string ReadWhole(const std::string& name) {
  int fd = open(HostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + name);
  off_t size = lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size < 0 || pread(fd, bytes.data(), bytes.size(), 0) != size || close(fd) != 0) Fail("read " + name);
  return bytes;
}

void WriteWhole(const std::string& name, const std::string& bytes, int flags, bool sync = false) {
  int fd = open(HostPath(name).c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
  if (fd < 0) Fail("open " + name);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      (sync && fsync(fd) != 0) || close(fd) != 0)
    Fail("write " + name);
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

// The texts of songs, coded into a new data file, each with the next at hand as the
// upgrade codes them; each record then points at its entry.
std::string CompressAll(std::string& songs, const std::string& data) {
  std::string coded;
  coded.reserve(data.size());
  SongRecord song;
  auto text_of = [&](std::size_t at) {
    SongRecord record;
    std::memcpy(record.bytes.data(), songs.data() + at, SongRecord::kSize);
    auto start = static_cast<std::size_t>(DataOffset(record));
    std::uint32_t length = GetLe32(data.data() + start);
    return std::span(reinterpret_cast<const std::uint8_t*>(data.data()) + start + 4, length);
  };
  for (std::size_t at = 0; at + SongRecord::kSize <= songs.size(); at += SongRecord::kSize) {
    std::memcpy(song.bytes.data(), songs.data() + at, SongRecord::kSize);
    const std::size_t next_at = at + SongRecord::kSize;
    auto next = next_at + SongRecord::kSize <= songs.size() ? text_of(next_at) : std::span<const std::uint8_t>();
    std::vector<std::uint8_t> payload = CompressText(text_of(at), nullptr, nullptr, next);
    SetDataOffset(song, static_cast<std::int32_t>(coded.size()));
    std::memcpy(songs.data() + at, song.bytes.data(), SongRecord::kSize);
    char length_field[4];
    PutLe32(length_field, static_cast<std::uint32_t>(payload.size()));
    coded.append(length_field, sizeof length_field);
    coded.append(payload.begin(), payload.end());
  }
  return coded;
}

}  // namespace

int main(int argc, char** argv) {
  sync_data = !(argc == 3 && std::strcmp(argv[1], "--no-sync") == 0);
  if (argc != 2 && sync_data) {
    std::fprintf(stderr, "usage: upgrade_floor [--no-sync] DIR\n");
    return 2;
  }
  root = argv[argc - 1];
  AlbumRecord last_album;  // what the names passes leave in the album buffer
  for (char partition : kPartitions) {
    std::string index = ReadWhole(Partition("index", partition));
    if (index.size() < IndexRecord::kSize) continue;
    std::string album = ReadWhole(Partition("album", partition));
    std::string songs = ReadWhole(Partition("songs", partition));
    std::string coded = CompressAll(songs, ReadWhole(Partition("data", partition)));
    IndexRecord last_index;
    SongRecord last_song;
    RecaseAll(index, last_index);
    RecaseAll(album, last_album);
    RecaseAll(songs, last_song);
    WriteWhole("DATA/data.$$$", coded, O_CREAT | O_TRUNC, sync_data);
    if (rename(HostPath("DATA/data.$$$").c_str(), HostPath(Partition("data", partition)).c_str()) != 0)
      Fail("rename DATA/data.$$$");
    WriteWhole(Partition("index", partition), index, 0);
    WriteWhole(Partition("album", partition), album, 0);
    WriteWhole(Partition("songs", partition), songs, 0);
  }
  // The deletion marker, after the whole records of partition T's album file.
  std::string album_t = Partition("album", 'T');
  int fd = open(HostPath(album_t).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail("open " + album_t);
  off_t size = lseek(fd, 0, SEEK_END);
  StoreName(last_album, DeletedMarker);
  off_t at = size / static_cast<off_t>(AlbumRecord::kSize) * static_cast<off_t>(AlbumRecord::kSize);
  if (size < 0 || pwrite(fd, last_album.bytes.data(), AlbumRecord::kSize, at) != AlbumRecord::kSize || close(fd) != 0)
    Fail("write " + album_t);
  WriteWhole("version", std::string(CurrentVersion) + "\r\n", O_CREAT | O_TRUNC);
  return 0;
}
