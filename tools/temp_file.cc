#include "tools/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/letter_case.h"
#include "platform/host_calls.h"
#include "platform/interrupts.h"

namespace tools {
namespace {

// The path the signal handler removes: a fixed buffer, since the handler may neither
// allocate nor follow a std::string that is being changed. Only read while armed.
std::array<char, 4096> removal_path{};
volatile std::sig_atomic_t armed = 0;

// The ending signals blocked for the lifetime of this object, so that arming and the
// file's creation are one step as far as a signal handler is concerned.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = interrupts::EndingSignals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

TempFile::TempFile(const std::string& dir, std::string_view prefix) {
  interrupts::Catch(RemoveTempFileNow);
  SignalsBlocked blocked;
  for (unsigned attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    path_ = dir + "/" + std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    if (path_.size() >= removal_path.size()) {
      errno = ENAMETOOLONG;
      break;
    }
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) return;
  made_ = true;
  std::memcpy(removal_path.data(), path_.c_str(), path_.size() + 1);
  armed = 1;
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!made_) return;
  if (!kept_) host::calls.unlink(path_.c_str());
  armed = 0;  // after the unlink: a signal in between only removes it once more
}

bool TempFile::Close() {
  int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

bool TempFile::RenameTo(const std::string& target) {
  if (host::calls.rename(path_.c_str(), target.c_str()) != 0) return false;
  kept_ = true;
  armed = 0;  // a signal before this finds nothing left under the temporary name
  return true;
}

void RemoveTempFileNow() {
  if (armed) host::calls.unlink(removal_path.data());
}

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

bool IsArchiverTempName(std::string_view as_found) {
  std::string name(as_found);
  for (char& c : name) c = LowCase(c);
  for (std::string_view prefix : {kPackerTempPrefix, kUnpackerTempPrefix}) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view middle = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dash = middle.find('-');
    auto digits = [](std::string_view s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash != std::string_view::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1)))
      return true;
  }
  return false;
}

}  // namespace tools
