// Files, directories and the drive, addressed by DOS names. Every operation returns a
// DOS error number, 0 for success (see dos_error.h for what callers do with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

  // Only regular files open: a directory, a FIFO or a device is access denied (5), and
  // neither open waits for a FIFO's other end.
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
  // Waits until the file's bytes are on the disk (fsync): what a power cut keeps.
  int Sync();
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

int Erase(std::string_view dos_name);
// The new name must be free, as DOS never replaces a file by renaming.
int Rename(std::string_view old_name, std::string_view new_name);

// The host calls that a crash-safe update of files is built from. Replace renames over
// an existing file in one step (no moment without either); Link gives an existing file
// a second name, which must be free; Unlink removes such a name again, without the DOS
// rule that keeps a read-only file; RenameToHostPath gives a file back the exact host
// name it had, which a DOS name could resolve to another file of another case; SyncDir
// waits until the names in a directory (created, renamed, deleted) are on the disk.
// Their host calls, and the opens and writes of files, go through host_calls.h.
int Replace(std::string_view old_name, std::string_view new_name);
int Link(std::string_view existing, std::string_view new_name);
int Unlink(std::string_view dos_name);
int RenameToHostPath(std::string_view old_name, const std::string& host_path);
int SyncDir(std::string_view dos_name);
int ChangeDir(std::string_view dos_name);
int MakeDir(std::string_view dos_name);
int RemoveDir(std::string_view dos_name);

// Bytes available to the user on the drive of the current directory; -1 when unknown.
std::int64_t DiskFree();

}  // namespace dos
