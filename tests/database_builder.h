// Chorix databases for the tests: the files of a Chorix directory held in memory by
// relative host path, written out and read back, and old (pre-1.0) partitions built
// from names and song texts, with every byte the upgrader does not own filled with a
// recognisable pattern so that a test can see it carried through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

inline constexpr std::size_t kIndexRecordSize = 37;
inline constexpr std::size_t kAlbumRecordSize = 79;
inline constexpr std::size_t kSongRecordSize = 83;
inline constexpr std::size_t kIndexNameMax = 32;
inline constexpr std::size_t kRecordNameMax = 70;  // album and song names
inline constexpr std::size_t kDataOffsetAt = 71;   // in a song record
inline constexpr std::string_view kPartitionChars = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Files by relative host path with '/' ("version", "DATA/index.A").
using FileMap = std::map<std::string, std::string>;

void WriteFiles(const std::filesystem::path& root, const FileMap& files);
// Every regular file under root.
FileMap ReadFiles(const std::filesystem::path& root);

std::uint32_t GetLe32(std::string_view bytes, std::size_t at);
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value);

// A record of size bytes: the length byte, the name, then pattern bytes up to the end
// (the rest of the name field included), derived from seed.
std::string MakeRecord(std::size_t size, std::string_view name, std::uint32_t seed);
// A data-file entry: 4-byte little-endian length, then payload.
std::string MakeEntry(std::string_view payload);

struct OldSong {
  std::string name;
  std::string text;
};

// One partition in the old layout: every song's text as an entry of its own, in song
// order from offset 0, each song record pointing at its entry.
struct OldPartition {
  std::vector<std::string> groups;
  std::vector<std::string> albums;
  std::vector<OldSong> songs;
};

// Adds DATA/index.<L>, album.<L>, songs.<L> and data.<L> for partition L.
void AddOldPartition(FileMap& files, char partition, const OldPartition& content);
// Rebuilds the data file of an old partition as an upgrade does, giving it the layout of
// version 1.0 on: every text compressed, the entries back to back in song order, each
// song record pointing at its own.
void CompressPartition(FileMap& files, char partition);
// The payload of the current layout for text.
std::string CompressedPayload(std::string_view text);

// An empty DATA/index.<L> for every partition that has no index file in files yet, under
// any case of its name.
void AddEmptyIndexes(FileMap& files);

// Readable song texts of about `bytes` bytes: verses and chord lines ending in CR LF.
std::string SongText(std::uint32_t seed, std::size_t bytes);

}  // namespace testutil
