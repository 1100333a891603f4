/*
 * Builds database directories in memory as a map from relative path to bytes, and moves that map
 * to and from disk. Old partitions are assembled from fixed-size records and length-prefixed data
 * entries, with filler drawn from seeds so that repeated runs give identical bytes. Compression
 * rewrites a partition already in the map, so it has to follow the call that adds that partition.
 */
#include "tests/database_builder.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "compressor/lzw_coder.h"

using compressor::CompressText;

namespace testutil {

namespace fs = std::filesystem;

void WriteFiles(const fs::path& root, const FileMap& files) {
  for (const auto& [name, bytes] : files) {
    fs::path path = root / name;
    // An output stream creates a file but not its directories, so a name such as "DATA/index.A"
    // needs its parent made first.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

FileMap ReadFiles(const fs::path& root) {
  FileMap files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The generic form uses '/' on every platform, so the keys compare equal to those given to
    // WriteFiles.
    files[fs::relative(entry.path(), root).generic_string()] = bytes.str();
  }
  return files;
}

std::uint32_t GetLe32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Goes from the highest byte down: 01 02 00 00 gives 0x0201, or 513. The unsigned cast stops
  // bytes from 0x80 up being sign-extended over the others, and at() throws if the field runs past
  // the end.
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i, value >>= 8) bytes.at(at + i) = static_cast<char>(value & 0xFF);
}

namespace {

// A small linear congruential sequence: the same seed gives the same bytes.
struct Pattern {
  std::uint32_t state;
  unsigned char Next() {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is returned because the low bits of such
    // a sequence repeat after short periods.
    state = state * 1664525u + 1013904223u;
    return static_cast<unsigned char>(state >> 24);
  }
};

std::string Records(std::size_t size, const std::vector<std::string>& names, std::uint32_t seed) {
  std::string bytes;
  // Each record takes the next seed, so even equal names get different filler.
  for (const auto& name : names) bytes += MakeRecord(size, name, seed++);
  return bytes;
}

std::string HostName(std::string_view kind, char partition) {
  return "DATA/" + std::string(kind) + "." + partition;
}

}  // namespace

std::string MakeRecord(std::size_t size, std::string_view name, std::uint32_t seed) {
  // The length byte takes one position, so the longest accepted name has size - 1 bytes.
  if (name.size() >= size) throw std::invalid_argument("a name longer than its record: " + std::string(name));
  Pattern pattern{seed * 7919u + 17u};
  std::string record(size, '\0');
  record[0] = static_cast<char>(name.size());
  name.copy(record.data() + 1, name.size());
  for (std::size_t i = 1 + name.size(); i < size; ++i) record[i] = static_cast<char>(pattern.Next());
  return record;
}

std::string MakeEntry(std::string_view payload) {
  std::string entry(4, '\0');
  PutLe32(entry, 0, static_cast<std::uint32_t>(payload.size()));
  entry += payload;
  return entry;
}

void AddOldPartition(FileMap& files, char partition, const OldPartition& content) {
  // The letter sits above bit 16, and the albums and songs start at 0x1000 and 0x2000 above it,
  // which keeps the seeds of partitions and file kinds apart: 'A' starts at 0x410000, its albums
  // at 0x411000.
  std::uint32_t seed = static_cast<std::uint32_t>(partition) << 16;
  files[HostName("index", partition)] = Records(kIndexRecordSize, content.groups, seed);
  files[HostName("album", partition)] = Records(kAlbumRecordSize, content.albums, seed + 0x1000);
  std::string songs, data;
  for (const auto& song : content.songs) {
    std::string record = MakeRecord(kSongRecordSize, song.name, seed + 0x2000 + static_cast<std::uint32_t>(songs.size()));
    // The offset is taken before the entry is appended. After a first text of 10 bytes, whose
    // entry takes 14, the second song gets offset 14. It replaces four filler bytes of the record.
    PutLe32(record, kDataOffsetAt, static_cast<std::uint32_t>(data.size()));
    songs += record;
    data += MakeEntry(song.text);
  }
  files[HostName("songs", partition)] = songs;
  files[HostName("data", partition)] = data;
}

std::string CompressedPayload(std::string_view text) {
  std::vector<std::uint8_t> payload = CompressText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return {payload.begin(), payload.end()};
}

void CompressPartition(FileMap& files, char partition) {
  // These are references into the map, so edits land in it directly; at() throws if the partition
  // was never added.
  std::string& songs = files.at(HostName("songs", partition));
  std::string& data = files.at(HostName("data", partition));
  std::string rebuilt;
  for (std::size_t at = 0; at + kSongRecordSize <= songs.size(); at += kSongRecordSize) {
    // The old offset must be read before the new one overwrites it. It still refers to the old
    // data, which is why the new entries gather in a separate string until the loop ends.
    std::uint32_t offset = GetLe32(songs, at + kDataOffsetAt);
    std::string text = data.substr(offset + 4, GetLe32(data, offset));
    PutLe32(songs, at + kDataOffsetAt, static_cast<std::uint32_t>(rebuilt.size()));
    rebuilt += MakeEntry(CompressedPayload(text));
  }
  data = rebuilt;
}

void AddEmptyIndexes(FileMap& files) {
  auto lower = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  std::set<std::string> present;
  // Both sides of the lookup are lowercased, so an existing "data/INDEX.a" counts as the index of
  // partition A and no second one is added.
  for (const auto& file : files) present.insert(lower(file.first));
  for (char partition : kPartitionChars)
    if (!present.count(lower(HostName("index", partition)))) files[HostName("index", partition)];
}

std::string SongText(std::uint32_t seed, std::size_t bytes) {
  static const char* const kChords[] = {"C", "G", "Am", "F", "Dm", "E7", "G7", "Em"};
  static const char* const kWords[] = {"love", "road", "night", "home", "river", "light", "heart", "rain",
                                       "down", "the",  "and",   "we",   "all",   "sing",  "away",  "old"};
  Pattern pattern{seed};
  std::string text;
  while (text.size() < bytes) {
    std::string chords, words;
    for (int i = 0; i < 4; ++i) {
      chords += kChords[pattern.Next() % 8];
      chords += "       ";
    }
    for (int i = 0; i < 7; ++i) {
      if (i) words += ' ';
      words += kWords[pattern.Next() % 16];
    }
    text += chords + "\r\n" + words + "\r\n";
    if (pattern.Next() % 4 == 0) text += "\r\n";
  }
  // Whole verses are added until the size is reached, then the excess is cut, so the result has
  // exactly the requested length and may end inside a word or between CR and LF.
  text.resize(bytes);
  return text;
}

}  // namespace testutil
