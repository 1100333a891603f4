/*
 * Opens the files of a database read-only and hands out their bytes by position through
 * WindowReader or record by record through RecordReader. Database resolves DOS names under its
 * root and takes the shared lock on DATA when constructed; a busy lock does not fail there, so a
 * command has to call RefuseDuringUpgrade before it reads. Both readers go through
 * InputFile::ReadAt, refer to a file that must outlive them, and return views into their own
 * buffer, which the next refill overwrites. Sizes are those at the time of opening.
 */
#include "dbtool/db_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "upgrader/chain_record.h"

using upgrader::kChainRecordName;

namespace chorixdb {

std::string HostErrorText(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

// Takes the descriptor and leaves -1 behind, so that one object alone closes it.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), dos_name_(std::move(other.dos_name_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    dos_name_ = std::move(other.dos_name_);
  }
  return *this;
}

bool InputFile::Open(const std::string& host_path, std::string_view dos_name) {
  *this = InputFile();
  // Set before the open, so the name is known even when the file is absent.
  dos_name_ = dos_name;
  // Non-blocking, so that a FIFO in place of a file cannot hold the program.
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw DbError(HostErrorText("cannot open " + host_path, errno));
  }
  // Stored before the checks below, so that the object owns the descriptor and closes it if one of
  // them throws.
  fd_ = fd;
  struct stat st;
  if (fstat(fd_, &st) != 0) throw DbError(HostErrorText("cannot read " + host_path, errno));
  if (!S_ISREG(st.st_mode)) throw DbError(host_path + " is not a regular file");
  size_ = st.st_size;
  return true;
}

// Loops because pread may return less than asked. It takes an explicit offset and leaves the file
// position alone, so several readers can share one InputFile.
std::size_t InputFile::ReadAt(std::int64_t offset, std::span<char> buffer) const {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DbError(HostErrorText("cannot read " + dos_name_, errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Database::Database(std::string root) : root_(std::move(root)) {
  if (root_.empty()) root_ = ".";
  struct stat st;
  if (stat(root_.c_str(), &st) != 0) throw DbError(HostErrorText("cannot open " + root_, errno));
  if (!S_ISDIR(st.st_mode)) throw DbError(root_ + " is not a directory");
  // Without DATA\ there is nothing an upgrade could hold.
  if (HasDataDirectory()) lock_ = DataLock(HostPath("DATA"));
}

std::string Database::HostPath(std::string_view dos_name) const { return dos::ResolveNameIn(root_, dos_name).path; }

bool Database::Open(InputFile& file, std::string_view dos_name) const {
  return file.Open(HostPath(dos_name), dos_name);
}

bool Database::HasDataDirectory() const { return dos::IsDirectory(HostPath("DATA")); }

bool Database::UpgradeUnfinished() const {
  struct stat st;
  // lstat does not follow a link, so a dangling link of that name counts as being there.
  return lstat(HostPath(kChainRecordName).c_str(), &st) == 0;
}

void Database::RefuseDuringUpgrade(bool unfinished_too) const {
  if (UpgradeRunning())
    throw DbRefusal("an upgrade is running on " + root_ + ": try again when it has finished");
  if (unfinished_too && UpgradeUnfinished())
    throw DbRefusal("an upgrade of " + root_ + " was left unfinished (" + std::string(kChainRecordName) +
                    " is there): run upgrade again to complete it");
}

std::vector<std::string> Database::DataNames() const {
  if (!HasDataDirectory()) return {};
  int err = 0;
  std::vector<std::string> names = dos::DirectoryNames(HostPath("DATA"), err);
  if (err != 0) throw DbError(HostErrorText("cannot read the directory DATA\\", err));
  return names;
}

std::string_view WindowReader::Bytes(std::int64_t offset, std::size_t length) {
  // Refills unless the whole range lies in the window. With start_ 0 and 262144 bytes filled,
  // offset 262100 and length 100 end at 262200, so the window moves to start at 262100.
  if (offset < start_ || offset + static_cast<std::int64_t>(length) > start_ + static_cast<std::int64_t>(fill_)) {
    start_ = offset;
    fill_ = file_.ReadAt(offset, buffer_);
    // The file was measured when it was opened; one that shrinks meanwhile is read short.
    if (fill_ < length) throw DbError(file_.dos_name() + " became shorter while it was read");
  }
  return std::string_view(buffer_.data() + (offset - start_), length);
}

RecordReader::RecordReader(const InputFile& file, std::size_t record_size)
    : file_(&file), record_size_(record_size) {
  if (file.IsOpen()) {
    // A file of 645 bytes with records of 64 gives count 10 and tail 5, and Next leaves the tail
    // unread. record_size must not be 0. A file that is not open keeps both at 0.
    count_ = file.size() / static_cast<std::int64_t>(record_size);
    tail_ = file.size() % static_cast<std::int64_t>(record_size);
  }
  // Room for 512 whole records, so no record is split between two blocks.
  buffer_.resize(record_size * 512);
}

std::string_view RecordReader::Next() {
  if (next_ >= count_) return {};
  // pos_ and fill_ both start at 0, so the first call reads. The offset comes from next_, so after
  // a short read the following block starts at the first record not yet returned.
  if (pos_ + record_size_ > fill_) {
    std::int64_t left = (count_ - next_) * static_cast<std::int64_t>(record_size_);
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer_.size())));
    fill_ = file_->ReadAt(next_ * static_cast<std::int64_t>(record_size_), std::span<char>(buffer_.data(), want));
    pos_ = 0;
    if (fill_ < record_size_) throw DbError(file_->dos_name() + " became shorter while it was read");
  }
  std::string_view record(buffer_.data() + pos_, record_size_);
  pos_ += record_size_;
  ++next_;
  return record;
}

}  // namespace chorixdb
