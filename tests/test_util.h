// What the tests share: temporary directories, running the built programs as child
// processes, files, ZIP archives made with libzip, and the screen log.
#pragma once

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testutil {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Where the programs under test are: the build's bin/, or CHORIX_BIN when it is set.
fs::path BinDir();

struct RunOptions {
  fs::path cwd;                                           // default: the current directory
  std::string input;                                      // standard input
  std::vector<std::pair<std::string, std::string>> env;   // set (or, with an empty value, kept empty)
  std::vector<std::string> unset_env;
};

struct RunResult {
  int exit_code = -1;  // 128 + signal when a signal ended it
  std::string out;     // standard output
  std::string err;     // standard error
};

// Starts argv[0] (a path, or a name found along PATH) in a new session, so it has no
// controlling terminal (and leads its own process group and session, whose id is its
// pid). A process that is not waited for is killed when this goes out of scope.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;

  int pid() const { return pid_; }
  // Whether it has ended (reaped here; Wait then answers at once).
  bool Ended();
  // Stops it (SIGSTOP) and waits until it has stopped: true, or false when it had ended
  // first (left for Wait). A signal sent to it meanwhile is acted on where it stopped,
  // once Resume lets it go on: a moment found from outside cannot slip past its end.
  bool Stop();
  void Resume();
  // Lets it run in short steps, stopped after each, until reached() holds while it is
  // stopped: true, and it stays stopped; false when it ended first. A moment that lasts
  // only a few milliseconds is found so even on a loaded machine.
  bool StopWhen(const std::function<bool()>& reached);
  RunResult Wait();

 private:
  int pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string start_error_;
};

// Starts argv[0] as ChildProcess does and waits for it.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The line of /proc/<pid>/stat ("pid (name) state ppid pgrp session ..."), empty when
// the process is gone.
std::string ProcessStat(int pid);

// The processes of session sid that still run (zombies left out), as "pid name"; each
// is then killed and waited for (up to 10 s) until it has ended, so that a test that
// finds one leaves none behind, and nothing it held (a lock, say) outlives the call.
std::vector<std::string> EndSessionProcesses(int sid);

// Every path under root, relative, symbolic links not followed.
std::set<std::string> Tree(const fs::path& root);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view bytes);

// A ZIP member to write: name, bytes, and whether it is stored rather than deflated.
struct ZipMember {
  std::string name;
  std::string data;
  bool stored = false;
};
// Sets a limit on the size of the files this process and the programs it starts may
// write, SIGXFSZ ignored, so that a write past it fails as on a full disk; the old limit
// comes back at the end of scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A small file system of its own (tmpfs), mounted over a directory for as long as it
// lives; mounted() is false where mounting is not allowed (not root).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& dir, std::string_view size = "4m");
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  // Fills the file system up to the given number of free bytes.
  void LeaveFree(std::uintmax_t bytes) const;

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Writes an archive with libzip (names as given, UTF-8 flag off).
void WriteZip(const fs::path& path, const std::vector<ZipMember>& members);
// The archive's members in order, read with libzip.
std::vector<ZipMember> ReadZip(const fs::path& path);

// One snapshot of CHORIX_SCREEN_LOG.
struct Snapshot {
  std::string event;
  int column = 0, row = 0;
  std::array<std::string, 25> rows;
};
std::vector<Snapshot> ReadScreenLog(const fs::path& path);
// Those taken before a key read and at the end, without the screens logged as they
// were cleared.
std::vector<Snapshot> KeyAndExitSnapshots(std::vector<Snapshot> snapshots);
std::string ToString(const Snapshot& snapshot);  // header and rows, for failure messages

}  // namespace testutil
