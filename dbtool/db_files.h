// Reading a Chorix directory without changing it: every file is opened read-only, DOS
// names inside the directory are matched as the other programs match them, and a
// failure of the host (a file that exists but cannot be read) is a DbError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dbtool/data_lock.h"

namespace chorixdb {

// A host failure that ends the command (exit status 2), as opposed to a fault of the
// database, which a command reports and goes on.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that will not read the database as it stands (exit status 1): an upgrade
// runs on it, or one was left unfinished.
class DbRefusal : public DbError {
 public:
  using DbError::DbError;
};

// "<what>: <strerror(err)>"
std::string HostErrorText(std::string_view what, int err);

// A file open for reading only; closed when it goes out of scope.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file does not exist; any other failure (and a directory of that
  // name) is a DbError.
  bool Open(const std::string& host_path, std::string_view dos_name);
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::int64_t size() const { return size_; }
  const std::string& dos_name() const { return dos_name_; }
  // Reads up to buffer.size() bytes at offset; fewer only at the end of the file.
  std::size_t ReadAt(std::int64_t offset, std::span<char> buffer) const;

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::string dos_name_;
};

// A Chorix directory: the version file and DATA\ in it, whose shared lock is held for
// the object's life.
class Database {
 public:
  // DbError when root is no directory.
  explicit Database(std::string root);
  const std::string& root() const { return root_; }
  // The host path of a DOS name relative to root, found without regard to case.
  std::string HostPath(std::string_view dos_name) const;
  // Opens a file of the database; false when it does not exist.
  bool Open(InputFile& file, std::string_view dos_name) const;
  // The names in DATA\ (empty when there is none), in byte order.
  std::vector<std::string> DataNames() const;
  bool HasDataDirectory() const;
  // An upgrade holds DATA\ locked: it is changing the database now.
  bool UpgradeRunning() const { return lock_.busy(); }
  // DATA\upgrade.$$$ is there: an upgrade stopped half-way, and its next run completes it.
  bool UpgradeUnfinished() const;
  // A DbRefusal while an upgrade runs and, with unfinished_too, when one was left
  // unfinished: the texts and records are then not those of any version.
  void RefuseDuringUpgrade(bool unfinished_too) const;

 private:
  std::string root_;
  DataLock lock_;
};

// Reads the byte ranges of one file through a window, so that entries read in file
// order cost one read per window and not one per entry.
class WindowReader {
 public:
  static constexpr std::size_t kWindow = 256 * 1024;
  explicit WindowReader(const InputFile& file) : file_(file), buffer_(kWindow) {}
  // The bytes [offset, offset + length), which must lie inside the file; length is at
  // most kWindow.
  std::string_view Bytes(std::int64_t offset, std::size_t length);

 private:
  const InputFile& file_;
  std::vector<char> buffer_;
  std::int64_t start_ = 0;
  std::size_t fill_ = 0;
};

// The records of a record file one by one, read in blocks.
class RecordReader {
 public:
  RecordReader(const InputFile& file, std::size_t record_size);
  std::int64_t count() const { return count_; }
  // Bytes after the last whole record.
  std::int64_t tail() const { return tail_; }
  std::int64_t next() const { return next_; }
  // The next whole record, or an empty view after the last.
  std::string_view Next();

 private:
  const InputFile* file_;
  std::size_t record_size_;
  std::int64_t count_ = 0, tail_ = 0, next_ = 0;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, fill_ = 0;
};

}  // namespace chorixdb
