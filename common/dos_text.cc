#include "common/dos_text.h"

#include <unistd.h>

#include <cerrno>

namespace common {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

}  // namespace

int DosTextReader::Fill() {
  pos_ = fill_ = 0;
  for (;;) {
    ssize_t n = read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) eof_ = true;
    fill_ = static_cast<std::size_t>(n);
    return 0;
  }
}

bool DosTextReader::HasByte() {
  if (pos_ < fill_) return true;
  if (eof_) return false;
  if (int err = Fill()) {
    last_error_ = err;
    eof_ = true;
    return false;
  }
  return pos_ < fill_;
}

bool DosTextReader::AtEnd() { return !HasByte() || buffer_[pos_] == kCtrlZ; }

int DosTextReader::ReadLine(String255& line) {
  line.Clear();
  const bool lf_ends = ends_ == LineEnds::kCrOrLf;
  while (HasByte()) {
    // The run of plain characters up to the next byte that ends the line or the file,
    // taken at once; beyond the capacity the rest of the line is passed over.
    std::size_t end = pos_;
    while (end < fill_) {
      const char c = buffer_[end];
      if (c == kCr || c == kCtrlZ || (c == kLf && lf_ends)) break;
      ++end;
    }
    line.Append(std::string_view(buffer_.data() + pos_, end - pos_));
    pos_ = end;
    if (pos_ == fill_) continue;
    if (buffer_[pos_] == kCtrlZ) {
      // Nothing behind it counts: the file ends here.
      eof_ = true;
      pos_ = fill_;
      break;
    }
    if (buffer_[pos_++] == kCr && HasByte() && buffer_[pos_] == kLf) ++pos_;
    break;
  }
  return last_error_;
}

DosTextWriter::~DosTextWriter() { Flush(); }

int DosTextWriter::Write(std::string_view text) {
  while (!text.empty()) {
    if (fill_ == buffer_.size()) {
      if (int err = Flush()) return err;
    }
    // Copies what fits: with 4 bytes free, 10 go in as 4, then 6 after a flush.
    std::size_t n = text.copy(buffer_.data() + fill_, buffer_.size() - fill_);
    fill_ += n;
    text.remove_prefix(n);
  }
  return 0;
}

int DosTextWriter::WriteLine(std::string_view text) {
  if (int err = Write(text)) return err;
  return Write("\r\n");
}

int DosTextWriter::Flush() {
  std::size_t done = 0;
  int err = 0;
  while (done < fill_) {
    ssize_t n = write(fd_, buffer_.data() + done, fill_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) {
      err = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // What could not be written is dropped, so that a failure is reported once.
  fill_ = 0;
  return err;
}

}  // namespace common
