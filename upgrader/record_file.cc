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
  Check(file_.OpenExisting(dos_name, dos::Access::kReadWrite), "open");
}

std::int64_t RecordFile::Count() const {
  std::int64_t size = 0;
  Check(file_.Size(size), "size of");
  return size / static_cast<std::int64_t>(record_size_);
}

void RecordFile::Read(std::span<char> record) {
  if (current_ >= Count()) Check(dos::kReadPastEnd, "read");
  Check(file_.Seek(current_ * static_cast<std::int64_t>(record_size_)), "seek");
  std::size_t got = 0;
  Check(file_.Read(record.first(record_size_), got), "read");
  if (got < record_size_) Check(dos::kReadPastEnd, "read");
  ++current_;
}

void RecordFile::Write(std::span<const char> record) {
  Check(file_.Seek(current_ * static_cast<std::int64_t>(record_size_)), "seek");
  Check(file_.Write(record.first(record_size_)), "write");
  ++current_;
}

void RecordFile::Close() { Check(file_.Close(), "close"); }
