#include "upgrader/database.h"

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

IndexRecord IndexBuffer;
AlbumRecord AlbumBuffer;
SongRecord SongBuffer;

std::string PartitionFileName(std::string_view kind, char partition) {
  std::string name = "DATA\\";
  name += kind;
  name += '.';
  name += partition;
  return name;
}

namespace {
constexpr std::size_t kDataOffsetAt = 71;
}

std::uint32_t GetLe32(const char* bytes) {
  std::uint32_t value = 0;
  // From the top byte down: 01 02 00 00 gives 0, 0, 2, 201h. The cast stops a byte of 80h or above
  // from sign-extending.
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void PutLe32(char* bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i, value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
}

std::int32_t DataOffset(const SongRecord& song) {
  // A stored 80000000h or above comes out negative, which the compress pass rejects.
  return static_cast<std::int32_t>(GetLe32(song.bytes.data() + kDataOffsetAt));
}

void SetDataOffset(SongRecord& song, std::int32_t offset) {
  PutLe32(song.bytes.data() + kDataOffsetAt, static_cast<std::uint32_t>(offset));
}

AlbumRecord BuildMarkerRecord(const AlbumRecord& last_album) {
  AlbumRecord marker = last_album;
  StoreName(marker, DeletedMarker);
  return marker;
}

bool ReadVersionFile(String255& line) {
  dos::TextFile file;
  if (file.OpenRead(kVersionFileName) != 0) return false;
  dos::Checked({"ReadVersionFile", "read", kVersionFileName}, file.ReadLine(line));
  dos::Checked({"ReadVersionFile", "close", kVersionFileName}, file.Close());
  return true;
}

void WriteVersionFile() {
  dos::TextFile file;
  dos::Checked({"WriteVersionFile", "create", kVersionFileName}, file.Create(kVersionFileName));
  dos::Checked({"WriteVersionFile", "write", kVersionFileName}, file.WriteLine(CurrentVersion));
  dos::Checked({"WriteVersionFile", "close", kVersionFileName}, file.Close());
}

void SyncVersionFile() {
  dos::File file;
  dos::Checked({"SyncVersionFile", "open", kVersionFileName}, file.OpenExisting(kVersionFileName, dos::Access::kRead));
  dos::Checked({"SyncVersionFile", "write", kVersionFileName}, file.Sync());
  dos::Checked({"SyncVersionFile", "close", kVersionFileName}, file.Close());
}
