#include "tools/member_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace tools {
namespace {

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A temporary file in a directory, removed again unless Keep() was called.
class TempFile {
 public:
  // Creates a new file (never an existing one, never through a link) in dir.
  explicit TempFile(const std::string& dir) {
    for (unsigned attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      // No leading '.': a left-over file stays visible to a directory search.
      path_ = dir + "/unzip" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file; false (errno set) when the close reports a failed write.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

MemberResult Failed(MemberOutcome outcome, std::string reason) { return {outcome, std::move(reason)}; }

MemberResult SystemFailure(std::string_view what) {
  return Failed(MemberOutcome::kWriteFailed, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

MemberResult WriteMemberFile(zip_t* archive, zip_uint64_t index, const zip_stat_t& member,
                             const std::string& dir, const std::string& target) {
  if (!(member.valid & ZIP_STAT_SIZE)) return Failed(MemberOutcome::kDamaged, "size unknown");
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) return SystemFailure("free space unknown");
  std::uint64_t free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (member.size > free_bytes)
    return Failed(MemberOutcome::kNoSpace, "not enough disk space (" + std::to_string(member.size) +
                                               " bytes needed, " + std::to_string(free_bytes) + " free)");

  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(archive, index, 0));
  if (!in) return Failed(MemberOutcome::kDamaged, zip_strerror(archive));
  TempFile out(dir);
  if (out.fd() < 0) return SystemFailure("can't create a temporary file");

  std::array<char, 65536> buffer;
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
    if (got < 0) return Failed(MemberOutcome::kDamaged, zip_file_strerror(in.get()));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > member.size) return Failed(MemberOutcome::kDamaged, "more data than the member declares");
    if (!WriteAll(out.fd(), buffer.data(), static_cast<std::size_t>(got))) return SystemFailure("write failed");
  }
  if (total != member.size) return Failed(MemberOutcome::kDamaged, "less data than the member declares");
  if (member.valid & ZIP_STAT_MTIME) {
    std::array<timespec, 2> times{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = member.mtime;
    futimens(out.fd(), times.data());
  }
  if (!out.Close()) return SystemFailure("write failed");
  if (rename(out.path().c_str(), target.c_str()) != 0) return SystemFailure("can't create the file");
  out.Keep();
  return {};
}

}  // namespace tools
