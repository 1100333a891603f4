/*
 * Checks a member's declared size against the free space, copies its data through a 64 KiB buffer
 * into a temporary file, and renames that file only after the writes, the byte count and the close
 * have succeeded. Early returns leave the cleanup to the destructors of the locals. Failures come
 * back as results, with errno's text where a system call failed.
 */
#include "tools/member_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "tools/temp_file.h"

namespace tools {
namespace {

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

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
  // f_bavail counts blocks of f_frsize bytes open to unprivileged users: 1000 blocks of 4096 make
  // 4096000 bytes, and a member of exactly that size still passes.
  std::uint64_t free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (member.size > free_bytes)
    return Failed(MemberOutcome::kNoSpace, "not enough disk space (" + std::to_string(member.size) +
                                               " bytes needed, " + std::to_string(free_bytes) + " free)");

  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(archive, index, 0));
  if (!in) return Failed(MemberOutcome::kDamaged, zip_strerror(archive));
  TempFile out(dir, kUnpackerTempPrefix);
  if (out.fd() < 0) return SystemFailure("can't create a temporary file");

  std::array<char, 65536> buffer;
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
    if (got < 0) return Failed(MemberOutcome::kDamaged, zip_file_strerror(in.get()));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Tested before the piece is written: of a member declaring 70000 bytes the first 65536 are
    // written, and a second piece of 5000 is refused whole.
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
  // Closed before the rename, so that an error reported only at closing leaves target untouched.
  if (!out.Close()) return SystemFailure("write failed");
  if (!out.RenameTo(target)) return SystemFailure("can't create the file");
  return {};
}

}  // namespace tools
