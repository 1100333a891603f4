// Reading and writing DOS text lines on an open file descriptor.
//
// Reading: a line ends at CR; an LF right behind that CR belongs to the line end, any
// other LF is an ordinary character (or, for LineEnds::kCrOrLf, a line end of its own);
// Ctrl-Z (1Ah) ends the file as if no byte followed; a line longer than the receiving
// string is cut and the rest of that line is passed over; a read at the end yields an
// empty line. Writing: every line ends in CR LF and no end-of-file byte is added.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/short_string.h"

namespace common {

// kCr is the DOS rule. kCrOrLf also ends a line at an LF alone, so that a file written
// with Unix line ends reads line by line instead of as one line cut to 255 characters.
enum class LineEnds { kCr, kCrOrLf };

class DosTextReader {
 public:
  explicit DosTextReader(int fd, LineEnds ends = LineEnds::kCr) : fd_(fd), ends_(ends) {}
  // Returns 0 or the errno of a failed read.
  int ReadLine(String255& line);
  // True when no byte is left or the next byte is Ctrl-Z. A failed read counts as end;
  // its errno is kept in last_error().
  bool AtEnd();
  int last_error() const { return last_error_; }

 private:
  int Fill();  // 0 or errno
  bool HasByte();  // refills the buffer when it is used up; false at the end or on a failure
  int fd_;
  LineEnds ends_;
  std::array<char, 4096> buffer_{};
  std::size_t pos_ = 0, fill_ = 0;
  bool eof_ = false;  // no more bytes, or Ctrl-Z seen
  int last_error_ = 0;
};

class DosTextWriter {
 public:
  explicit DosTextWriter(int fd) : fd_(fd) {}
  ~DosTextWriter();  // writes out what is still buffered; call Flush to see a failure
  DosTextWriter(const DosTextWriter&) = delete;
  DosTextWriter& operator=(const DosTextWriter&) = delete;
  int Write(std::string_view text);  // 0 or errno (ENOSPC for a short write)
  int WriteLine(std::string_view text);
  int Flush();

 private:
  int fd_;
  std::array<char, 4096> buffer_{};
  std::size_t fill_ = 0;
};

}  // namespace common
