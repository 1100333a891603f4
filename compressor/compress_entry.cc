#include "compressor/compress_entry.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "compressor/lzw_coder.h"
#include "compressor/string_table.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace {

std::array<char, 4> LittleEndian(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

}  // namespace

EntryAppender::EntryAppender(std::string_view name, AppendOptions options)
    : name_(name), hold_(options.hold), output_pos_(options.first_offset) {
  if (!hold_) return;
  io_status_ = 0;
  OpenData();
  open_error_ = io_status_;
  if (options.gather && data_.open_failure == 0) gathered_ = std::make_unique_for_overwrite<char[]>(kGatherSize);
}

EntryAppender::~EntryAppender() { Close(); }

// Once the open has failed, every later operation fails with the open's code without
// touching anything.
template <class Op>
int EntryAppender::FileOp(Op op) {
  int code = data_.open_failure != 0 ? data_.open_failure : op();
  NoteIoError(code);
  return code;
}

// Goes to the file's end, as the file says it is.
void EntryAppender::GoToEnd() {
  data_.end_known = FileOp([&] { return data_.file.Size(data_.end); }) == 0 &&
                    FileOp([&] { return data_.file.Seek(data_.end); }) == 0;
}

void EntryAppender::OpenData() {
  data_.open_failure = data_.file.OpenExisting(name_.view(), dos::Access::kReadWrite);
  NoteIoError(data_.open_failure);
  GoToEnd();
}

// Appends bytes at the file's end.
bool EntryAppender::AppendBytes(std::span<const char> bytes) {
  if (FileOp([&] { return data_.file.Write(bytes); }) == 0) {
    data_.end += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  // Part of the bytes may be in the file: the end is what the file says now.
  GoToEnd();
  return false;
}

// Writes out what is gathered; a failure is noted, with where the file stops.
bool EntryAppender::FlushGathered() {
  if (gathered_bytes_ == 0) return true;
  const std::int64_t end = data_.end;
  const bool written = AppendBytes(std::span<const char>(gathered_.get(), gathered_bytes_));
  if (!written && lost_at_ < 0) lost_at_ = data_.end_known ? data_.end : end;
  gathered_bytes_ = 0;
  return written;
}

void EntryAppender::Gather(std::span<const char> bytes) {
  if (gathered_bytes_ + bytes.size() > kGatherSize) FlushGathered();
  std::memcpy(gathered_.get() + gathered_bytes_, bytes.data(), bytes.size());
  gathered_bytes_ += bytes.size();
}

// The length field of a gathered entry that took more than one block, where it lies
// now: still gathered, or in the file already. Nothing when a failure lost it.
void EntryAppender::PatchGathered(const std::array<char, 4>& length) {
  const auto buffered = static_cast<std::int64_t>(gathered_bytes_);
  if (field_at_ >= data_.end && field_at_ + 4 <= data_.end + buffered) {
    std::memcpy(gathered_.get() + (field_at_ - data_.end), length.data(), length.size());
  } else if (field_at_ + 4 <= data_.end) {
    FileOp([&] { return data_.file.WriteAt(field_at_, length); });
  }
}

bool EntryAppender::WriteWaiting() {
  bool written = true;
  const std::span<const char> bytes(waiting_.data(), waiting_bytes_);
  if (!bytes.empty()) {
    if (Gathers())
      Gather(bytes);
    else
      written = AppendBytes(bytes);
  }
  waiting_bytes_ = 0;
  placeholder_waits_ = false;
  return written;
}

void EntryAppender::WriteToDataFile(std::span<const char> block) {
  if (waiting_bytes_ > (placeholder_waits_ ? 4u : 0u)) WriteWaiting();  // a block waits: it was not the last
  std::memcpy(waiting_.data() + waiting_bytes_, block.data(), block.size());
  waiting_bytes_ += block.size();
}

// Opens the file (unless it is held) and puts the placeholder of the length field, the
// entry's start, in front of the payload to come.
void EntryAppender::BeginEntry() {
  if (hold_) {
    NoteIoError(data_.open_failure);
  } else {
    OpenData();
  }
  field_at_ = data_.end + (Gathers() ? static_cast<std::int64_t>(gathered_bytes_) : 0);
  placeholder_ = LittleEndian(output_pos_);
  std::memcpy(waiting_.data(), placeholder_.data(), placeholder_.size());
  waiting_bytes_ = placeholder_.size();
  placeholder_waits_ = true;
}

// The length field as the entry's procedure sets it after a failed write: found again
// from the file's end, at size - N - 4.
void EntryAppender::PatchFromTheEnd(const std::array<char, 4>& length, std::int32_t payload_length) {
  if (!data_.end_known) return;  // the failure to learn the size is noted already
  std::int64_t field = data_.end - payload_length - 4;
  if (field >= 0) {
    FileOp([&] { return data_.file.WriteAt(field, length); });
  } else {
    // The file is shorter than the entry: earlier writes were lost. The field cannot be
    // patched, and that is itself a failed write.
    NoteIoError(dos::kWriteFailed);
  }
}

// Writes the last of the payload with the length N in its field, and closes the file
// unless it is held.
void EntryAppender::FinishEntry(std::int32_t payload_length) {
  std::array<char, 4> length = LittleEndian(payload_length);
  const bool whole = placeholder_waits_;  // the whole entry waits: its length goes with it
  if (whole) std::memcpy(waiting_.data(), length.data(), length.size());
  if (Gathers()) {
    WriteWaiting();
    if (!whole) PatchGathered(length);
    return;
  }
  const bool written = WriteWaiting();
  if (!written && whole && data_.end_known && data_.end > field_at_) {
    // The length went out in place of the placeholder, which written first would hold
    // the field now; it is put back before the field is patched as after any failure.
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(4, data_.end - field_at_));
    FileOp([&] { return data_.file.WriteAt(field_at_, std::span<const char>(placeholder_.data(), n)); });
  }
  if (!written || !whole) PatchFromTheEnd(length, payload_length);
  if (!hold_) {
    FileOp([&] { return data_.file.Close(); });
    data_.open_failure = 0;
  }
}

AppendResult EntryAppender::Append(std::span<const char> text, std::span<const char> next) {
  // The table's heap block, as the call needs it; the coder finds the strings' slots in
  // structures of its own and has no need to fill it.
  TableBlock table = ObtainTable("CompressEntry, string table");
  io_status_ = 0;
  AppendResult result;
  result.offset = output_pos_;
  BeginEntry();
  result.length = coder_.Code(text, [this](std::span<const char> block) { WriteToDataFile(block); }, next);
  FinishEntry(result.length);
  result.error = io_status_;
  output_pos_ = result.end();
  return result;
}

void EntryAppender::StartWriteback() {
  if (!hold_ || data_.open_failure != 0 || !data_.end_known) return;
  // Only a hint to the disk: a failure shows when the file is synced.
  sync_file_range(data_.file.fd(), written_back_, data_.end - written_back_, SYNC_FILE_RANGE_WRITE);
  written_back_ = data_.end;
}

std::uint16_t EntryAppender::Close() {
  if (!hold_) return 0;
  io_status_ = 0;
  if (Gathers()) FlushGathered();
  gathered_.reset();
  hold_ = false;
  NoteIoError(data_.file.Close());
  data_.open_failure = 0;
  return io_status_;
}
