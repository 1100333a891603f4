// The Chorix database as the upgrader sees it: the 27 partitions of DATA\ and their file
// names, the three record layouts with the program-wide record buffers, the version file
// and the deletion marker record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"

namespace upgrader {

// Every pass handles the partitions in this order, '@' first.
inline constexpr std::string_view kPartitions = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "DATA\" + kind ("index", "album", "songs", "data") + "." + partition character.
std::string PartitionFileName(std::string_view kind, char partition);

// A record whose name field is a length byte and at most NameMax characters; the other
// bytes belong to the main program and are carried through unchanged.
template <std::size_t Size, std::size_t NameMax>
struct Record {
  static constexpr std::size_t kSize = Size;
  static constexpr std::size_t kNameMax = NameMax;
  std::array<char, Size> bytes{};
};

using IndexRecord = Record<37, 32>;  // one group
using AlbumRecord = Record<79, 70>;  // one album
using SongRecord = Record<83, 70>;   // one song; DataOffset at bytes 71 to 74

// One buffer per record kind for the whole program, zero at start. Every pass reads
// into and writes from these; they keep their contents between passes and steps.
extern IndexRecord IndexBuffer;
extern AlbumRecord AlbumBuffer;
extern SongRecord SongBuffer;

// The name as stored. A length byte beyond the field's maximum is taken as the maximum,
// so a damaged record never reads into the bytes behind its name field.
template <std::size_t Size, std::size_t NameMax>
common::String255 NameOf(const Record<Size, NameMax>& record) {
  std::size_t length = static_cast<unsigned char>(record.bytes[0]);
  if (length > NameMax) length = NameMax;
  return common::String255(std::string_view(record.bytes.data() + 1, length));
}

// Stores name cut to the field's maximum: the length byte and the characters only; the
// bytes after the new end of the name keep what they held.
template <std::size_t Size, std::size_t NameMax>
void StoreName(Record<Size, NameMax>& record, std::string_view name) {
  if (name.size() > NameMax) name = name.substr(0, NameMax);
  record.bytes[0] = static_cast<char>(name.size());
  name.copy(record.bytes.data() + 1, name.size());
}

// The 32-bit little-endian number of the data file's length fields, of DataOffset and
// of the upgrader's own record files.
std::uint32_t GetLe32(const char* bytes);
void PutLe32(char* bytes, std::uint32_t value);

// Byte offset of the song's text entry in data.<L>, 32-bit little-endian.
std::int32_t DataOffset(const SongRecord& song);
void SetDataOffset(SongRecord& song, std::int32_t offset);

// The name field of the record that flags a partition for a rebuild: FE FF "Deleted" FF FE.
inline constexpr std::string_view kDeletedMarker = "\xFE\xFF"
                                                   "Deleted"
                                                   "\xFF\xFE";

// The deletion marker record: the name field kDeletedMarker, the other bytes those of
// last_album, the last album record the chain's names passes wrote (all zero when they
// wrote none), which the record buffer held when the marker was written from it.
AlbumRecord BuildMarkerRecord(const AlbumRecord& last_album);

// The known version texts; the beta's last four characters are CP437 E1 E4 E2 E0.
inline constexpr std::string_view kVersionBeta = "Chorix \xE1\xE4\xE2\xE0";
inline constexpr std::string_view kVersion07 = "Chorix v0.7";
inline constexpr std::string_view kVersion10 = "Chorix v1.0";
inline constexpr std::string_view kVersion11 = "Chorix v1.1";
inline constexpr std::string_view kVersion12 = "Chorix v1.2";
inline constexpr std::string_view kCurrentVersion = "Chorix v1.3";

inline constexpr std::string_view kVersionFileName = "version";

// Reads the first line of the version file into line. Returns false, with nothing
// reported, when the file cannot be opened; a failure after that ends the program.
bool ReadVersionFile(common::String255& line);

// Writes the version file anew as the one line kCurrentVersion.
void WriteVersionFile();
// Waits until the version file is on the disk.
void SyncVersionFile();

}  // namespace upgrader
