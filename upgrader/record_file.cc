#include "upgrader/record_file.h"

#include "platform/dos_error.h"

void CheckIo(int code, std::string_view procedure, std::string_view operation, std::string_view name) {
  dos::CheckIo();
  if (code != 0) dos::RuntimeError(code, dos::Where(procedure, operation, name));
}

void RecordFile::Check(int code, std::string_view operation) const { CheckIo(code, procedure_, operation, name_); }

void RecordFile::Open(std::string_view procedure, std::string_view dos_name, std::size_t record_size) {
  procedure_ = procedure;
  name_ = dos_name;
  record_size_ = record_size;
  current_ = 0;
  position_ = 0;
  Check(file_.OpenExisting(dos_name, dos::Access::kReadWrite), "open");
  Check(file_.Size(size_), "size of");
}

std::int64_t RecordFile::Count() const { return size_ / static_cast<std::int64_t>(record_size_); }

void RecordFile::SeekBytes(std::int64_t offset) {
  if (offset == position_) return;
  Check(file_.Seek(offset), "seek");
  position_ = offset;
}

void RecordFile::Read(std::span<char> record) {
  if (current_ >= Count()) Check(dos::kReadPastEnd, "read");
  SeekBytes(current_ * static_cast<std::int64_t>(record_size_));
  std::size_t got = 0;
  Check(file_.Read(record.first(record_size_), got), "read");
  if (got < record_size_) Check(dos::kReadPastEnd, "read");
  position_ += static_cast<std::int64_t>(got);
  ++current_;
}

void RecordFile::Write(std::span<const char> record) {
  SeekBytes(current_ * static_cast<std::int64_t>(record_size_));
  Check(file_.Write(record.first(record_size_)), "write");
  position_ += static_cast<std::int64_t>(record_size_);
  if (position_ > size_) size_ = position_;
  ++current_;
}

void RecordFile::Close() { Check(file_.Close(), "close"); }
