#include "tools/pkzip_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "tools/temp_file.h"

namespace tools {
namespace {

// The new file's bytes, written at the offsets libzip asks for. libzip writes a member's
// local header, its data, then goes back to write the header again with the sizes:
// some seven writes and six seeks a member, each a system call unbuffered. The buffer
// holds the bytes of one stretch of the file, so that a seek back into it and the
// writes there cost nothing, and goes to the file in large writes.
class Writer {
 public:
  explicit Writer(int fd, zip_uint64_t start) : fd_(fd), base_(start), at_(start), end_(start) {}

  bool Write(const char* bytes, std::size_t size) {
    while (size > 0) {
      if (at_ < base_ || at_ > base_ + used_ || at_ - base_ == buffer_.size()) {
        if (!Flush()) return false;
        base_ = at_;
      }
      const std::size_t into = static_cast<std::size_t>(at_ - base_);
      const std::size_t n = std::min(size, buffer_.size() - into);
      std::memcpy(buffer_.data() + into, bytes, n);
      used_ = std::max(used_, into + n);
      at_ += n;
      end_ = std::max(end_, at_);
      bytes += n;
      size -= n;
    }
    return true;
  }

  // Like lseek: false for a place before the start of the file.
  bool Seek(zip_int64_t offset, int whence) {
    const zip_int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<zip_int64_t>(at_)
                                                                           : static_cast<zip_int64_t>(end_);
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || from + offset < 0) {
      errno = EINVAL;
      return false;
    }
    at_ = static_cast<zip_uint64_t>(from + offset);
    return true;
  }
  zip_uint64_t Tell() const { return at_; }

  // Writes what the buffer holds.
  bool Flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = pwrite(fd_, buffer_.data() + done, used_ - done, static_cast<off_t>(base_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    base_ += used_;
    used_ = 0;
    return true;
  }

 private:
  int fd_;
  std::array<char, 1 << 16> buffer_;
  std::size_t used_ = 0;  // bytes of the file from base_ on
  zip_uint64_t base_, at_, end_;
};

struct Target {
  std::string path;
  std::optional<mode_t> mode;  // of the old archive
  int old_fd = -1;             // -1: no old archive
  zip_uint64_t old_size = 0;
  zip_uint64_t offset = 0;     // of the next read
  std::optional<TempFile> out;
  std::optional<Writer> writer;  // into out
  zip_error_t error;

  Target() { zip_error_init(&error); }
  ~Target() {
    if (old_fd >= 0) close(old_fd);
    zip_error_fini(&error);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  zip_int64_t Fail(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The first size bytes of the old archive into the new file: in the kernel where it
// can, by reading and writing where it cannot.
bool CopyStart(int from, int to, zip_uint64_t size) {
  loff_t in = 0;
  while (size > 0) {
    const ssize_t n = copy_file_range(from, &in, to, nullptr, size, 0);
    if (n > 0) {
      size -= static_cast<zip_uint64_t>(n);
      continue;
    }
    if (n == 0) errno = EIO;  // the old archive is shorter than libzip read it
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    return false;
  }
  std::array<char, 65536> buffer;
  while (size > 0) {
    const ssize_t n = pread(from, buffer.data(), std::min<zip_uint64_t>(size, buffer.size()), in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) return false;
    in += n;
    size -= static_cast<zip_uint64_t>(n);
  }
  return true;
}

// The new file, its first start bytes copied from the old archive.
bool BeginWrite(Target& t, zip_uint64_t start) {
  t.writer.reset();
  t.out.emplace(DirectoryOf(t.path), kPackerTempPrefix);
  if (t.out->fd() < 0) return false;
  t.writer.emplace(t.out->fd(), start);
  return start == 0 || CopyStart(t.old_fd, t.out->fd(), start);
}

// The new archive complete: it takes the old one's permission bits and its name.
bool Commit(Target& t) {
  if (!t.writer->Flush()) return false;
  if (t.mode && fchmod(t.out->fd(), *t.mode & 07777) != 0) return false;
  return t.out->Close() && t.out->RenameTo(t.path);
}

void EndWrite(Target& t) {
  t.writer.reset();
  t.out.reset();  // removes the temporary file unless it was renamed
}

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Target& t = *static_cast<Target*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      t.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (t.old_fd < 0) return 0;
      ssize_t n;
      do n = pread(t.old_fd, data, len, static_cast<off_t>(t.offset));
      while (n < 0 && errno == EINTR);
      if (n < 0) return t.Fail(ZIP_ER_READ);
      t.offset += static_cast<zip_uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &t.error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = t.old_size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t offset = zip_source_seek_compute_offset(t.offset, t.old_size, data, len, &t.error);
      if (offset < 0) return -1;
      t.offset = static_cast<zip_uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(t.offset);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite(t, 0) ? 0 : t.Fail(ZIP_ER_TMPOPEN);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
      // The members up to the first one that changes stay as they are: copied whole.
      return BeginWrite(t, len) ? 0 : t.Fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_WRITE:
      return t.writer->Write(static_cast<const char*>(data), len) ? static_cast<zip_int64_t>(len)
                                                                  : t.Fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t.error);
      if (!args) return -1;
      return t.writer->Seek(args->offset, args->whence) ? 0 : t.Fail(ZIP_ER_SEEK);
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(t.writer->Tell());
    case ZIP_SOURCE_COMMIT_WRITE: {
      const bool committed = Commit(t);
      if (!committed) t.Fail(ZIP_ER_WRITE);
      EndWrite(t);
      return committed ? 0 : -1;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
      EndWrite(t);
      return 0;
    case ZIP_SOURCE_REMOVE:
      // pkzip only writes an archive with a member to add: it never empties one.
      zip_error_set(&t.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&t.error, data, len);
    case ZIP_SOURCE_FREE:
      delete &t;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_BEGIN_WRITE_CLONING);
    default:
      zip_error_set(&t.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* ArchiveTarget(const std::string& target, const struct stat* old, zip_error_t* error) {
  auto t = std::make_unique<Target>();
  t->path = target;
  if (old) {
    t->mode = old->st_mode;
    t->old_fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (t->old_fd < 0 || fstat(t->old_fd, &st) != 0) {
      zip_error_set(error, ZIP_ER_OPEN, errno);
      return nullptr;
    }
    t->old_size = static_cast<zip_uint64_t>(st.st_size);
  }
  zip_source_t* source = zip_source_function_create(Callback, t.get(), error);
  if (source) t.release();  // freed by ZIP_SOURCE_FREE
  return source;
}

}  // namespace tools
