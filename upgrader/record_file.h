// The database's record files: flat files of fixed-size records (37, 79 or 83 bytes)
// without a header, updated in place. Every operation runs under the program's I/O
// check: a failure ends the program with the run-time error report, whose location
// names the calling procedure, the operation and the DOS name of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

// Ends the program with the run-time error report when code is not 0 (or when a
// failure is pending); the location is "<procedure>, <operation> <name>".
void CheckIo(int code, std::string_view procedure, std::string_view operation, std::string_view name);

class RecordFile {
 public:
  // Opens an existing file for reading and writing; a missing file is an error.
  void Open(std::string_view procedure, std::string_view dos_name, std::size_t record_size);
  // Whole records in the file; an incomplete record at the end is not counted.
  std::int64_t Count() const;
  // The record that the next read or write touches.
  std::int64_t Current() const { return current_; }
  void Seek(std::int64_t record) { current_ = record; }
  // Reads the current record and advances; reading beyond the last whole record is
  // run-time error 100.
  void Read(std::span<char> record);
  // Writes the current record and advances.
  void Write(std::span<const char> record);
  bool Eof() const { return current_ >= Count(); }
  void Close();

 private:
  void Check(int code, std::string_view operation) const;
  void SeekBytes(std::int64_t offset);
  dos::File file_;
  std::string procedure_, name_;
  std::size_t record_size_ = 1;
  std::int64_t current_ = 0;
  // Kept here rather than asked of the file at every record: only this program writes
  // the file while it is open.
  std::int64_t size_ = 0;      // bytes
  std::int64_t position_ = 0;  // the file's own position, in bytes
};
