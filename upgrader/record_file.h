// The database's record files: flat files of fixed-size records (37, 79 or 83 bytes)
// without a header, updated in place. Every operation runs under the program's I/O
// check: a failure ends the program with the run-time error report, whose location
// names the calling procedure, the operation and the DOS name of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

// Records pass through a block of consecutive records held in memory, so that a pass
// over a file reads and writes it a block at a time and not a record at a time. Only
// this program changes the file while it is open. A write that replaces a whole record of
// the file waits in the block until the block moves on, the file is closed or the
// program ends, whatever ends it; a write that makes the file longer (where a full disk
// can stop it) goes to the file at once. So the file holds, at every point where anyone
// can look, what writing record by record would have left.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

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
  // Writes what waits in the block, then waits until the file is on the disk.
  void Sync();
  void Close();

 private:
  // Writes what waits in the blocks of every open record file, failures ignored: for
  // the program's end, when nothing more can be reported.
  static void WriteAllWaiting();
  void Check(int code, std::string_view operation) const;
  bool Holds(std::int64_t record) const { return record >= first_ && record < first_ + held_; }
  char* At(std::int64_t record) const;
  void Load(std::int64_t record);
  void Flush();
  int WriteWaiting();
  dos::File file_;
  std::string procedure_, name_;
  std::size_t record_size_ = 1;
  std::int64_t current_ = 0;
  // Kept here rather than asked of the file at every record: only this program writes
  // the file while it is open.
  std::int64_t size_ = 0;  // bytes
  // The block: records [first_, first_ + held_) as this program last read or wrote
  // them; [dirty_from_, dirty_to_) are not in the file yet.
  std::unique_ptr<char[]> block_;
  std::int64_t capacity_ = 0;  // records
  std::int64_t first_ = 0, held_ = 0;
  std::int64_t dirty_from_ = 0, dirty_to_ = 0;
};

// Reads of a byte-addressed file through a window of consecutive bytes held in memory:
// a read that the window holds takes no system call. For a file that nobody writes
// while it is read, such as an old data file in the compress pass.
class ReadWindow {
 public:
  // As dos::File::ReadAt: got is what was read, fewer bytes only at the file's end.
  int ReadAt(const dos::File& file, std::int64_t offset, std::span<char> bytes, std::size_t& got);

 private:
  std::unique_ptr<char[]> bytes_;
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};
