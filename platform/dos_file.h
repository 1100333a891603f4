// Files, directories and the drive, addressed by DOS names. Every operation returns a
// DOS error number, 0 for success (see dos_error.h for what callers do with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dos {

enum class Access { kRead, kReadWrite };

// A byte-addressed open file; closed when it goes out of scope.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int OpenExisting(std::string_view dos_name, Access access);
  int Create(std::string_view dos_name);  // create or truncate, open for reading and writing
  // Reads up to buffer.size() bytes; got is what was read (fewer only at the end).
  int Read(std::span<char> buffer, std::size_t& got);
  int Write(std::span<const char> bytes);  // a short write is 101
  // The same at a byte offset; the file's own position neither counts nor moves.
  int ReadAt(std::int64_t offset, std::span<char> buffer, std::size_t& got) const;
  int WriteAt(std::int64_t offset, std::span<const char> bytes);
  int Seek(std::int64_t offset);
  int Size(std::int64_t& size) const;
  int Position(std::int64_t& position) const;
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

int Erase(std::string_view dos_name);
int Rename(std::string_view old_name, std::string_view new_name);
int ChangeDir(std::string_view dos_name);
int MakeDir(std::string_view dos_name);
int RemoveDir(std::string_view dos_name);

// Bytes available to the user on the drive of the current directory; -1 when unknown.
std::int64_t DiskFree();

}  // namespace dos
