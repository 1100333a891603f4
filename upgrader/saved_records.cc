#include "upgrader/saved_records.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "upgrader/database.h"

// The copy file: the header "CHXSAVED" and the partition character; for each
// record file its kind's first letter, its size (32-bit little-endian) and its bytes; the
// trailer "CHXSAVED" again, written last, so that a copy cut short by a crash is known.

namespace {

constexpr std::string_view kMark = "CHXSAVED";
constexpr std::size_t kHeaderSize = 9;
constexpr std::size_t kSectionHeader = 5;

std::array<char, 65536> CopyBuffer;

std::string_view KindOf(char letter) {
  switch (letter) {
    case 'i': return "index";
    case 'a': return "album";
    case 's': return "songs";
  }
  return {};
}

// Copies size bytes from one open file to another, both at their positions.
int CopyBytes(dos::File& from, dos::File& to, std::int64_t size) {
  while (size > 0) {
    std::size_t chunk = size < static_cast<std::int64_t>(CopyBuffer.size()) ? static_cast<std::size_t>(size)
                                                                           : CopyBuffer.size();
    std::size_t got = 0;
    if (int code = from.Read(std::span(CopyBuffer).first(chunk), got)) return code;
    if (got < chunk) return dos::kReadPastEnd;
    if (int code = to.Write(std::span(CopyBuffer).first(chunk))) return code;
    size -= static_cast<std::int64_t>(chunk);
  }
  return 0;
}

// Walks the sections of an open copy file; calls visit(kind, partition, size) with the
// file positioned at the section's bytes, which visit must read or skip.
template <class Visit>
bool WalkSections(dos::File& copy, char& partition, Visit visit) {
  std::int64_t size = 0;
  if (copy.Size(size) != 0 || size < static_cast<std::int64_t>(kHeaderSize + kMark.size())) return false;
  std::array<char, kHeaderSize> header{};
  std::size_t got = 0;
  if (copy.Seek(size - static_cast<std::int64_t>(kMark.size())) != 0 ||
      copy.Read(std::span(header).first(kMark.size()), got) != 0 || got != kMark.size() ||
      std::string_view(header.data(), kMark.size()) != kMark)
    return false;
  if (copy.Seek(0) != 0 || copy.Read(header, got) != 0 || got != header.size() ||
      std::string_view(header.data(), kMark.size()) != kMark)
    return false;
  partition = header[8];
  std::int64_t at = kHeaderSize;
  while (at < size - static_cast<std::int64_t>(kMark.size())) {
    std::array<char, kSectionHeader> section{};
    if (copy.Seek(at) != 0 || copy.Read(section, got) != 0 || got != section.size()) return false;
    std::int64_t length = GetLe32(section.data() + 1);
    at += static_cast<std::int64_t>(kSectionHeader) + length;
    if (KindOf(section[0]).empty() || at > size - static_cast<std::int64_t>(kMark.size())) return false;
    if (!visit(KindOf(section[0]), partition, length)) return false;
  }
  return at == size - static_cast<std::int64_t>(kMark.size());
}

bool AlwaysTrue(std::string_view, char, std::int64_t) { return true; }

}  // namespace

SaveFailure SaveRecords(char partition, std::span<const std::string_view> kinds) {
  SaveFailure failure;
  auto failed = [&](int code, std::string_view operation, std::string_view name) {
    if (code != 0) failure = {code, std::string(operation), std::string(name)};
    return code != 0;
  };
  dos::File copy;
  if (failed(copy.Create(kSavedRecordsName), "create", kSavedRecordsName)) return failure;
  std::string header(kMark);
  header += partition;
  if (failed(copy.Write(header), "write", kSavedRecordsName)) return failure;
  for (std::string_view kind : kinds) {
    const std::string name = PartitionFileName(kind, partition);
    dos::File file;
    if (failed(file.OpenExisting(name, dos::Access::kRead), "open", name)) return failure;
    std::int64_t size = 0;
    if (failed(file.Size(size), "size of", name)) return failure;
    std::array<char, kSectionHeader> section{};
    section[0] = kind[0];
    PutLe32(section.data() + 1, static_cast<std::uint32_t>(size));
    if (failed(copy.Write(section), "write", kSavedRecordsName) ||
        failed(CopyBytes(file, copy, size), "copy " + name + " to", kSavedRecordsName) ||
        failed(file.Close(), "close", name))
      return failure;
  }
  if (failed(copy.Write(kMark), "write", kSavedRecordsName)) return failure;
  // The old offsets must be on the disk before the first song record points into the new
  // data file: they are what keeps the texts reachable after a power loss.
  if (failed(copy.Sync(), "write", kSavedRecordsName)) return failure;
  failed(copy.Close(), "close", kSavedRecordsName);
  return failure;
}

char SavedRecordsPartition() {
  dos::File copy;
  if (copy.OpenExisting(kSavedRecordsName, dos::Access::kRead) != 0) return 0;
  char partition = 0;
  return WalkSections(copy, partition, AlwaysTrue) ? partition : 0;
}

void RestoreSavedRecords(std::string_view procedure) {
  dos::File copy;
  dos::Checked({procedure, "open", kSavedRecordsName}, copy.OpenExisting(kSavedRecordsName, dos::Access::kRead));
  char partition = 0;
  int failure = 0;
  std::string failed_name;
  bool whole = WalkSections(copy, partition, [&](std::string_view kind, char of, std::int64_t size) {
    failed_name = PartitionFileName(kind, of);
    dos::File file;
    failure = file.OpenExisting(failed_name, dos::Access::kReadWrite);
    if (failure == 0) failure = CopyBytes(copy, file, size);
    if (failure == 0) failure = file.Sync();
    if (failure == 0) failure = file.Close();
    return failure == 0;
  });
  if (failure != 0) dos::Checked({procedure, "restore", failed_name}, failure);
  if (!whole) dos::Checked({procedure, "read", kSavedRecordsName}, dos::kReadPastEnd);
  dos::Checked({procedure, "close", kSavedRecordsName}, copy.Close());
}

void DropSavedRecords(std::string_view procedure) {
  int code = dos::Erase(kSavedRecordsName);
  if (code != dos::kFileNotFound) dos::Checked({procedure, "delete", kSavedRecordsName}, code);
}
