// A temporary file of the archivers: made new beside the file it will become, written,
// then renamed onto that file's name, so a reader never sees half a file under it.
// While it exists, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before they end the
// program, as every other way out does. One at a time per process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

class TempFile {
 public:
  // Creates a new file (never an existing one, never through a link) in host directory
  // dir, named <prefix><pid>-<n>.tmp: no leading '.', so that a left-over file stays
  // visible to a directory search. fd() is -1 (errno set) when it cannot be made.
  TempFile(const std::string& dir, std::string_view prefix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file; false (errno set) when the close reports a failed write.
  bool Close();
  // Renames the closed file onto target; from then on it is no longer removed. False
  // (errno set) when the rename fails.
  bool RenameTo(const std::string& target);

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false;
  bool kept_ = false;
};

// The prefixes of the archivers' temporary files.
inline constexpr std::string_view kPackerTempPrefix = "zip";
inline constexpr std::string_view kUnpackerTempPrefix = "unzip";

// Whether name is one that a TempFile of the archivers gets (<prefix><pid>-<n>.tmp, in
// any letter case, as a directory search reports it upper-cased):
// only an archiver killed outright leaves such a file, half written, and it is never a
// file to pack.
bool IsArchiverTempName(std::string_view name);

// Removes the temporary file at once, if one exists: for a program that has to end
// without unwinding to its destructor. Safe in a signal handler.
void RemoveTempFileNow();

// Writes all of bytes to fd; false (errno set; ENOSPC for a write that wrote nothing).
bool WriteAll(int fd, const char* bytes, std::size_t size);

}  // namespace tools
