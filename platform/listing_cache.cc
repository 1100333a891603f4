#include "platform/listing_cache.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/letter_case.h"
#include "platform/host_dir.h"

using common::SameIgnoringCase;
using common::UpCased;

namespace dos {
namespace {

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

// Local file systems, whose every change to a directory passes through this kernel and
// is reported. A network file system changed by another machine, or a user-space one,
// would change behind the notifications.
bool ReportsEveryChange(const std::string& dir) {
  struct statfs fs;
  if (statfs(dir.empty() ? "." : dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// One directory's names as (upper-cased name, name) pairs: the first pair of a key is
// the first case-insensitive match in byte order.
struct Listing {
  bool usable = true;  // false: a directory that is not held (see ReportsEveryChange)
  std::set<std::pair<std::string, std::string>> names;

  void Add(std::string_view name) { names.emplace(UpCased(name), name); }
  void Remove(std::string_view name) { names.erase({UpCased(name), std::string(name)}); }
};

class ListingCache {
 public:
  ~ListingCache() {
    if (fd_ >= 0) close(fd_);
  }

  std::string FirstCaseMatch(const std::string& dir, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::optional<std::string> held = Held(dir, name)) return std::move(*held);
    return LeastMatch(dir, name);
  }

 private:
  // The answer from the directory's listing, nullopt when it is not held.
  std::optional<std::string> Held(const std::string& dir, const std::string& name) {
    if (!Started()) return std::nullopt;
    // The watch comes first and the reading after, so a change made while the
    // directory is read is reported too; applying the reports again to names already
    // read is harmless, as the last report of a name decides.
    const int wd = inotify_add_watch(fd_, dir.empty() ? "." : dir.c_str(), kChanges | IN_ONLYDIR);
    if (wd < 0) return std::nullopt;
    ApplyReports();
    auto held = listings_.find(wd);
    if (held == listings_.end()) {
      Listing listing;
      listing.usable = ReportsEveryChange(dir);
      if (listing.usable) {
        int err = 0;
        for (const std::string& entry : DirectoryNames(dir, err)) listing.Add(entry);
        if (err != 0) return std::nullopt;
      }
      listings_.emplace(wd, std::move(listing));
      ApplyReports();
      held = listings_.find(wd);
      if (held == listings_.end()) return std::nullopt;  // reports were lost meanwhile
    }
    if (!held->second.usable) return std::nullopt;
    const std::string key = UpCased(name);
    auto first = held->second.names.lower_bound({key, std::string()});
    if (first == held->second.names.end() || first->first != key) return std::string();
    return first->second;
  }

  // The match read straight from the directory: the least one in byte order is the
  // first, so the names need no sorting, nor keeping.
  std::string LeastMatch(const std::string& dir, const std::string& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!d) return "";
    std::string least;
    while (const dirent* entry = readdir(d.get())) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      ++names_read_;
      if (SameIgnoringCase(entry_name, name) && (least.empty() || entry_name < least)) least = entry_name;
    }
    return least;
  }

  bool Started() {
    if (!started_ && names_read_ >= kListingBudget) {
      started_ = true;
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return fd_ >= 0;
  }

  // Reads every report queued so far into the listings. A read that leaves room for
  // one more report of the longest name has emptied the queue.
  void ApplyReports() {
    constexpr std::size_t kLongest = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buffer[16 * kLongest];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;  // nothing queued (EAGAIN), or a read that failed
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        Apply(event, std::string_view(buffer + at + sizeof event, event.len));
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
      if (static_cast<std::size_t>(got) + kLongest <= sizeof buffer) return;
    }
  }

  void Apply(const inotify_event& event, std::string_view padded_name) {
    if (event.mask & IN_Q_OVERFLOW) {  // reports were dropped: nothing held is known
      listings_.clear();
      return;
    }
    auto held = listings_.find(event.wd);
    if (held == listings_.end()) return;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF)) {
      listings_.erase(held);
      return;
    }
    if (!held->second.usable) return;  // no names held to keep current
    const std::string_view name = padded_name.substr(0, padded_name.find('\0'));
    if (name.empty()) return;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) held->second.Add(name);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) held->second.Remove(name);
  }

  std::mutex mutex_;
  std::size_t names_read_ = 0;  // by lookups that read a whole directory
  bool started_ = false;
  int fd_ = -1;
  std::unordered_map<int, Listing> listings_;  // by watch descriptor: one per directory
};

}  // namespace

std::string FirstCaseMatch(const std::string& dir, const std::string& name) {
  static ListingCache cache;
  return cache.FirstCaseMatch(dir, name);
}

}  // namespace dos
