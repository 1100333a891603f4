#include "platform/dos_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/host_calls.h"

namespace dos {
namespace {

// DOS refuses to write to, truncate or delete a file whose read-only attribute is set;
// on the host that attribute is a missing owner write permission (see find_file.cc).
// Checked here, since the owner bit alone does not stop the superuser.
bool IsReadOnlyFile(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The error of a host call that failed on a name resolved as host.
int Failure(const HostName& host) { return ErrorFromErrno(errno, host.parent_missing); }

// DOS answers "path not found" for any directory that is missing.
int DirectoryFailure() { return ErrorFromErrno(errno, true); }

// The loops of the reads and writes: step(at, count, done) is one read(2) or write(2)
// of count bytes at at, done bytes into the transfer. A read stops early only at the
// end of the file; a write that writes nothing is 101.
template <class ReadStep>
int ReadFully(std::span<char> buffer, std::size_t& got, ReadStep step) {
  got = 0;
  while (got < buffer.size()) {
    ssize_t n = step(buffer.data() + got, buffer.size() - got, got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

template <class WriteStep>
int WriteFully(std::span<const char> bytes, WriteStep step) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = step(bytes.data() + done, bytes.size() - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) return kWriteFailed;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Takes fd, opened with open_flags, when it is a regular file, made blocking again
// (F_SETFL passes over the access mode and the creation flags); else closes it.
int KeepRegular(int fd, int open_flags, int& kept) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, open_flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return kAccessDenied;
  }
  kept = fd;
  return 0;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int File::OpenExisting(std::string_view dos_name, Access access) {
  Close();
  // O_NONBLOCK: a FIFO in a file's place is refused, not waited on.
  const int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  // A name given as it is on the disk opens without looking up its components; any
  // failure is left to the lookup, which then finds the same or a better answer.
  int fd = access == Access::kRead ? host::calls.open(AsWritten(dos_name).c_str(), flags, 0) : -1;
  if (fd < 0) {
    HostName host = ResolveName(dos_name);
    if (access == Access::kReadWrite && IsReadOnlyFile(host.path)) return kAccessDenied;
    fd = host::calls.open(host.path.c_str(), flags, 0);
    if (fd < 0) return Failure(host);
  }
  return KeepRegular(fd, flags, fd_);
}

int File::Create(std::string_view dos_name) {
  Close();
  HostName host = ResolveName(dos_name);
  if (host.missing) {
    // A name that no lookup found is made new, so a regular file for certain: no checks
    // needed. One that appeared since the lookup is taken as found.
    fd_ = host::calls.open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return Failure(host);
    host.missing = false;
  }
  if (IsReadOnlyFile(host.path)) return kAccessDenied;
  struct stat st;
  if (stat(host.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kAccessDenied;
  const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
  int fd = host::calls.open(host.path.c_str(), flags, 0666);
  if (fd < 0) return Failure(host);
  return KeepRegular(fd, flags, fd_);
}

int File::Read(std::span<char> buffer, std::size_t& got) {
  return ReadFully(buffer, got, [this](char* to, std::size_t count, std::size_t) { return read(fd_, to, count); });
}

int File::Write(std::span<const char> bytes) {
  return WriteFully(bytes, [this](const char* from, std::size_t count, std::size_t) {
    return host::calls.write(fd_, from, count);
  });
}

int File::ReadAt(std::int64_t offset, std::span<char> buffer, std::size_t& got) const {
  return ReadFully(buffer, got, [&](char* to, std::size_t count, std::size_t done) {
    return pread(fd_, to, count, static_cast<off_t>(offset) + static_cast<off_t>(done));
  });
}

int File::WriteAt(std::int64_t offset, std::span<const char> bytes) {
  return WriteFully(bytes, [&](const char* from, std::size_t count, std::size_t done) {
    return host::calls.pwrite(fd_, from, count, static_cast<off_t>(offset) + static_cast<off_t>(done));
  });
}

int File::Seek(std::int64_t offset) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return ErrorFromErrno(errno);
  return 0;
}

int File::Size(std::int64_t& size) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return ErrorFromErrno(errno);
  size = st.st_size;
  return 0;
}

int File::Position(std::int64_t& position) const {
  off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return ErrorFromErrno(errno);
  position = at;
  return 0;
}

int File::Sync() { return host::calls.fsync(fd_) == 0 ? 0 : ErrorFromErrno(errno); }

int File::Close() {
  if (fd_ < 0) return 0;
  int fd = std::exchange(fd_, -1);
  return close(fd) == 0 ? 0 : ErrorFromErrno(errno);
}

int Erase(std::string_view dos_name) {
  // A name that exists as written needs no lookups; unless it is a link, its lstat
  // tells the read-only attribute as stat would.
  const std::string written = AsWritten(dos_name);
  struct stat st;
  if (lstat(written.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return kAccessDenied;
    return host::calls.unlink(written.c_str()) == 0 ? 0 : ErrorFromErrno(errno);
  }
  HostName host = ResolveName(dos_name);
  if (!host.missing && IsReadOnlyFile(host.path)) return kAccessDenied;
  return host::calls.unlink(host.path.c_str()) == 0 ? 0 : Failure(host);
}

int Rename(std::string_view old_name, std::string_view new_name) {
  HostName to = ResolveName(new_name);
  // DOS never replaces an existing file; the new name must be free. The old name is
  // tried as written, and looked up only when it is not found so.
  HostName from{AsWritten(old_name)};
  int renamed = host::calls.renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == ENOENT) {
    HostName found = ResolveName(old_name);
    const bool elsewhere = found.path != from.path;
    from = std::move(found);
    if (elsewhere)
      renamed = host::calls.renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE);
    else
      errno = ENOENT;  // the lookup's own calls may have set another
  }
  if (renamed == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) {  // a file system without RENAME_NOREPLACE
    struct stat st;
    if (lstat(to.path.c_str(), &st) == 0) return kAccessDenied;
    if (host::calls.rename(from.path.c_str(), to.path.c_str()) == 0) return 0;
  }
  if (errno != ENOENT) return ErrorFromErrno(errno);
  struct stat st;
  if (lstat(from.path.c_str(), &st) != 0) return Failure(from);
  return kPathNotFound;  // the old name is there, so the new name's directory is not
}

int Replace(std::string_view old_name, std::string_view new_name) {
  HostName from = ResolveName(old_name);
  return host::calls.rename(from.path.c_str(), ResolveName(new_name).path.c_str()) == 0 ? 0 : Failure(from);
}

int Link(std::string_view existing, std::string_view new_name) {
  HostName from = ResolveName(existing);
  return host::calls.link(from.path.c_str(), ResolveName(new_name).path.c_str()) == 0 ? 0 : Failure(from);
}

int Unlink(std::string_view dos_name) {
  HostName host = ResolveName(dos_name);
  return host::calls.unlink(host.path.c_str()) == 0 ? 0 : Failure(host);
}

int RenameToHostPath(std::string_view old_name, const std::string& host_path) {
  HostName from = ResolveName(old_name);
  return host::calls.rename(from.path.c_str(), host_path.c_str()) == 0 ? 0 : Failure(from);
}

int SyncDir(std::string_view dos_name) {
  int fd = host::calls.open(ResolveName(dos_name).path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return DirectoryFailure();
  int code = host::calls.fsync(fd) == 0 ? 0 : ErrorFromErrno(errno);
  close(fd);
  return code;
}

int ChangeDir(std::string_view dos_name) {
  if (chdir(AsWritten(dos_name).c_str()) == 0) return 0;  // as OpenExisting: no lookups
  return chdir(ResolveName(dos_name).path.c_str()) == 0 ? 0 : DirectoryFailure();
}

int MakeDir(std::string_view dos_name) {
  HostName host = ResolveName(dos_name);
  return mkdir(host.path.c_str(), 0777) == 0 ? 0 : Failure(host);
}

int RemoveDir(std::string_view dos_name) {
  return rmdir(ResolveName(dos_name).path.c_str()) == 0 ? 0 : DirectoryFailure();
}

std::int64_t DiskFree() {
  struct statvfs fs;
  if (statvfs(".", &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

}  // namespace dos
