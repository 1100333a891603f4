#include "tools/pkzip_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "tools/temp_file.h"

namespace tools {
namespace {

struct Target {
  std::string path;
  std::optional<mode_t> mode;  // of the old archive
  int old_fd = -1;             // -1: no old archive
  zip_uint64_t old_size = 0;
  zip_uint64_t offset = 0;     // of the next read
  std::optional<TempFile> out;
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

bool BeginWrite(Target& t) {
  t.out.emplace(DirectoryOf(t.path), "zip");
  return t.out->fd() >= 0;
}

// The new archive complete: it takes the old one's permission bits and its name.
bool Commit(Target& t) {
  if (t.mode && fchmod(t.out->fd(), *t.mode & 07777) != 0) return false;
  return t.out->Close() && t.out->RenameTo(t.path);
}

zip_int64_t Seek(int fd, void* data, zip_uint64_t len, zip_error_t* error) {
  auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, error);
  if (!args) return -1;
  return lseek(fd, args->offset, args->whence);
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
      return BeginWrite(t) ? 0 : t.Fail(ZIP_ER_TMPOPEN);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
      // The members up to the first one that changes stay as they are: copied whole.
      if (!BeginWrite(t)) return t.Fail(ZIP_ER_TMPOPEN);
      return CopyStart(t.old_fd, t.out->fd(), len) ? 0 : t.Fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_WRITE:
      return WriteAll(t.out->fd(), static_cast<const char*>(data), len) ? static_cast<zip_int64_t>(len)
                                                                         : t.Fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_SEEK_WRITE:
      return Seek(t.out->fd(), data, len, &t.error) < 0 ? t.Fail(ZIP_ER_SEEK) : 0;
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = lseek(t.out->fd(), 0, SEEK_CUR);
      return at < 0 ? t.Fail(ZIP_ER_TELL) : at;
    }
    case ZIP_SOURCE_COMMIT_WRITE: {
      const bool committed = Commit(t);
      if (!committed) t.Fail(ZIP_ER_WRITE);
      t.out.reset();
      return committed ? 0 : -1;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
      t.out.reset();  // removes the temporary file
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
