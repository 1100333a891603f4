#include "upgrader/record_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/program_end.h"

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kWindowBytes = 64 * 1024;

// The record files whose blocks hold writes not yet in the file.
std::vector<RecordFile*>& Waiting() {
  static std::vector<RecordFile*> files;
  return files;
}

void StopWaiting(RecordFile* file) { std::erase(Waiting(), file); }

}  // namespace

RecordFile::~RecordFile() { WriteWaiting(); }

void RecordFile::Check(int code, std::string_view operation) const {
  dos::Checked({procedure_, operation, name_}, code);
}

void RecordFile::Open(std::string_view procedure, std::string_view dos_name, std::size_t record_size) {
  Flush();  // what the file opened before still holds, reported under its name
  procedure_ = procedure;
  name_ = dos_name;
  record_size_ = record_size;
  current_ = 0;
  first_ = held_ = 0;
  capacity_ = static_cast<std::int64_t>(kBlockBytes / record_size);
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  Check(file_.OpenExisting(dos_name, dos::Access::kReadWrite), "open");
  Check(file_.Size(size_), "size of");
}

std::int64_t RecordFile::Count() const { return size_ / static_cast<std::int64_t>(record_size_); }

char* RecordFile::At(std::int64_t record) const {
  return block_.get() + static_cast<std::size_t>(record - first_) * record_size_;
}

// Fills the block from record on, as far as the file has whole records. A failure after
// some records is left for the read that reaches it, as reading record by record would.
void RecordFile::Load(std::int64_t record) {
  Flush();
  first_ = record;
  held_ = 0;
  std::int64_t n = std::min(capacity_, Count() - record);
  std::size_t got = 0;
  int code = file_.ReadAt(record * static_cast<std::int64_t>(record_size_),
                          std::span(block_.get(), static_cast<std::size_t>(n) * record_size_), got);
  held_ = static_cast<std::int64_t>(got / record_size_);
  if (held_ > 0) return;
  Check(code, "read");
  Check(dos::kReadPastEnd, "read");
}

void RecordFile::Read(std::span<char> record) {
  dos::CheckIo();
  if (current_ >= Count()) Check(dos::kReadPastEnd, "read");
  if (!Holds(current_)) Load(current_);
  std::memcpy(record.data(), At(current_), record_size_);
  ++current_;
}

void RecordFile::Write(std::span<const char> record) {
  dos::CheckIo();
  const auto size = static_cast<std::int64_t>(record_size_);
  if ((current_ + 1) * size > size_) {  // the file grows: straight to the file
    Flush();
    Check(file_.WriteAt(current_ * size, record.first(record_size_)), "write");
    size_ = (current_ + 1) * size;
    ++current_;
    return;
  }
  if (!Holds(current_)) {
    // A record replaced whole needs no read: the block takes it on at its end, or
    // starts afresh with it.
    if (current_ == first_ + held_ && held_ < capacity_) {
      ++held_;
    } else {
      Flush();
      first_ = current_;
      held_ = 1;
    }
  }
  std::memcpy(At(current_), record.data(), record_size_);
  if (dirty_to_ == dirty_from_) {
    dirty_from_ = current_;
    dirty_to_ = current_ + 1;
    static const bool at_end = (dos::OnProgramEnd(WriteAllWaiting), true);
    (void)at_end;
    Waiting().push_back(this);
  } else {
    dirty_from_ = std::min(dirty_from_, current_);
    dirty_to_ = std::max(dirty_to_, current_ + 1);
  }
  ++current_;
}

int RecordFile::WriteWaiting() {
  if (dirty_to_ == dirty_from_) return 0;
  StopWaiting(this);
  auto bytes = std::span<const char>(At(dirty_from_), static_cast<std::size_t>(dirty_to_ - dirty_from_) * record_size_);
  int code = file_.WriteAt(dirty_from_ * static_cast<std::int64_t>(record_size_), bytes);
  dirty_from_ = dirty_to_ = 0;
  return code;
}

void RecordFile::Flush() { Check(WriteWaiting(), "write"); }

void RecordFile::Sync() {
  Flush();
  Check(file_.Sync(), "write");
}

void RecordFile::Close() {
  Flush();
  held_ = 0;
  Check(file_.Close(), "close");
}

void RecordFile::WriteAllWaiting() {
  while (!Waiting().empty()) Waiting().back()->WriteWaiting();
}

int ReadWindow::ReadAt(const dos::File& file, std::int64_t offset, std::span<char> bytes, std::size_t& got) {
  got = 0;
  if (bytes.empty()) return 0;  // no buffer to copy to, perhaps not even an address
  if (offset >= start_ && offset < start_ + static_cast<std::int64_t>(held_)) {
    got = std::min(bytes.size(), held_ - static_cast<std::size_t>(offset - start_));
    std::memcpy(bytes.data(), bytes_.get() + (offset - start_), got);
  }
  std::span<char> rest = bytes.subspan(got);
  if (rest.empty()) return 0;
  const std::int64_t at = offset + static_cast<std::int64_t>(got);
  std::size_t more = 0;
  int code;
  if (rest.size() >= kWindowBytes / 2) {  // too large to be worth the copy
    code = file.ReadAt(at, rest, more);
  } else {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    code = file.ReadAt(at, std::span(bytes_.get(), kWindowBytes), held_);
    start_ = at;
    more = std::min(rest.size(), held_);
    std::memcpy(rest.data(), bytes_.get(), more);
    if (more == rest.size()) code = 0;  // a failure further on is left for the read that reaches it
  }
  got += more;
  return code;
}
