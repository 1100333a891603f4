/*
 * Runs child programs with their standard streams on unlinked temporary files, and sets up scoped
 * resources whose destructors undo them. A ChildProcess fills its input file before the spawn and
 * has its output read back in Wait, after the process has ended, so no pipe can fill up and block
 * either side. The reaped_ flag ties its methods together: once the status is collected, the pid
 * may belong to another process and must not be waited on or signalled. Failed set-up mostly
 * throws std::runtime_error, while a program that cannot start is reported in its RunResult.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace testutil {

// The signal is ignored before the limit drops, so a write past it returns EFBIG instead of ending
// the process. An ignored signal stays ignored across exec, which gives started programs the same
// behaviour. Only the soft limit is lowered, so the destructor can raise it again without
// privileges.
FileSizeLimit::FileSizeLimit(rlim_t bytes) : old_handler_(signal(SIGXFSZ, SIG_IGN)) {
  getrlimit(RLIMIT_FSIZE, &old_);
  rlimit limit = old_;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  // The limit goes back first, while the signal is still ignored.
  setrlimit(RLIMIT_FSIZE, &old_);
  signal(SIGXFSZ, old_handler_);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
  std::string pattern = (fs::temp_directory_path() / "chorix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ec rather than being thrown, since this runs in a destructor.
  std::error_code ec;
  // Tests may leave read-only files or directories behind on purpose.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path BinDir() {
  const char* bin = std::getenv("CHORIX_BIN");
  // An empty CHORIX_BIN counts as unset.
  return fs::path(bin && *bin ? bin : CHORIX_BIN_DIR);
}

static std::string ReadFd(int fd) {
  std::string data;
  char buf[65536];
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset stands at the end of the output until it is rewound.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
  return data;
}

static int TempFd() {
  char name[] = "/tmp/chorix-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // Without a name the file vanishes when its last descriptor closes, so there is nothing to
  // delete later.
  unlink(name);
  return fd;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  // Removal comes before setting, so a name in both lists ends up set.
  for (const auto& name : options.unset_env) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // The pointers are taken once env_strings is complete; growing it afterwards could move the
  // strings and leave them dangling. The same holds for argv_copy below.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int in_fd = TempFd();
  out_fd_ = TempFd();
  err_fd_ = TempFd();
  if (write(in_fd, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
    throw std::runtime_error("cannot write the input");
  // The child inherits this offset and would see the end of its input at once without the rewind.
  lseek(in_fd, 0, SEEK_SET);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd_, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd_, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in_fd);
  // posix_spawnp returns its error number. On failure pid_ stays -1 and the object is marked
  // reaped, because kill with pid -1 would signal every process it may reach. Wait then returns
  // exit code -1 with start_error_ at the head of err.
  if (rc == 0) {
    pid_ = pid;
  } else {
    start_error_ = "cannot start " + argv[0];
    reaped_ = true;
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      out_fd_(other.out_fd_),
      err_fd_(other.err_fd_),
      status_(other.status_),
      reaped_(other.reaped_),
      start_error_(std::move(other.start_error_)) {
  // The emptied source counts as reaped and has no descriptors, so its destructor neither kills
  // the process nor closes files the new object now owns.
  other.pid_ = other.out_fd_ = other.err_fd_ = -1;
  other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    // Collecting the status keeps the killed child from staying behind as a zombie.
    waitpid(pid_, &status_, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool ChildProcess::Ended() {
  // With WNOHANG, waitpid returns 0 while the child still runs, so only a collected status sets
  // the flag.
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

bool ChildProcess::Stop() {
  // Signalling a child that has ended but is not yet reaped still succeeds, so that case is told
  // apart by waitid below.
  if (reaped_ || kill(pid_, SIGSTOP) != 0) return false;
  siginfo_t info{};
  // WEXITED lets the wait return if the process ends before it stops, and WNOWAIT leaves that exit
  // status to be collected by Ended or Wait.
  while (waitid(P_PID, pid_, &info, WSTOPPED | WEXITED | WNOWAIT) < 0)
    if (errno != EINTR) return false;
  return info.si_code == CLD_STOPPED;
}

void ChildProcess::Resume() { kill(pid_, SIGCONT); }

namespace {

// The calling thread at real-time priority while this lives, where that is allowed (as
// root), so that its short sleeps end on time however busy the machine is; what it
// starts meanwhile runs at the ordinary priority.
class RealTimePriority {
 public:
  RealTimePriority() : policy_(sched_getscheduler(0)) {
    sched_getparam(0, &param_);
    // Priority 1 is the lowest real-time one on Linux, yet it goes ahead of all ordinary threads.
    const sched_param high{1};
    raised_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &high) == 0;
  }
  ~RealTimePriority() {
    if (raised_) sched_setscheduler(0, policy_, &param_);
  }
  RealTimePriority(const RealTimePriority&) = delete;
  RealTimePriority& operator=(const RealTimePriority&) = delete;

 private:
  int policy_;
  sched_param param_{};
  bool raised_ = false;
};

}  // namespace

// The condition is checked while the process is stopped, so the process cannot move past the
// moment between the check and the return. With steps of 0.1 ms, a moment lasting 3 ms gets up to
// about 30 checks.
bool ChildProcess::StopWhen(const std::function<bool()>& reached) {
  RealTimePriority on_time;
  while (Stop()) {
    if (reached()) return true;
    Resume();
    // Long enough for it to run on: stopped again at once, it might never get going.
    const timespec step{0, 100'000};
    nanosleep(&step, nullptr);
  }
  return false;
}

RunResult ChildProcess::Wait() {
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  RunResult result;
  // An exit with status 5 gives 5; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  if (start_error_.empty())
    result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = ReadFd(out_fd_);
  result.err = start_error_ + ReadFd(err_fd_);
  return result;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  return ChildProcess(argv, options).Wait();
}

std::string ProcessStat(int pid) {
  // Read by hand: a process that ends meanwhile makes the read fail with ESRCH.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Kills every match in one pass over /proc and waits in a second. The processes need not be
// children of this one, so waitpid will not do and their stat lines are polled instead.
std::vector<std::string> EndSessionProcesses(int sid) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ProcessStat(std::stoi(pid));
    // A process name may itself hold spaces and parentheses, so it runs from the first '(' to the
    // last ')': "12 (a) b) S 1 12 12" gives the name "a) b", and the fields are read after it.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;  // gone meanwhile
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0, pgrp = 0, session = 0;
    if (!(rest >> state >> ppid >> pgrp >> session) || session != sid || state == "Z") continue;
    found.push_back(pid + " " + stat.substr(open + 1, close - open - 1));
    kill(std::stoi(pid), SIGKILL);
  }
  // One deadline covers all the processes together, not ten seconds for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const std::string& process : found) {
    // std::stoi stops at the space, so the "pid name" text yields the pid.
    const int pid = std::stoi(process);
    auto running = [pid] {
      const std::string stat = ProcessStat(pid);
      const std::size_t close = stat.rfind(')');
      // The state letter stands two places after the parenthesis: in "12 (sh) Z" that is at 6 and
      // the Z at 8. A zombie counts as ended, since it has already released its files and locks.
      return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
    };
    while (running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return found;
}

std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    paths.insert(fs::relative(entry.path(), root).string());
  return paths;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // For an empty file this sets the fail bit on s, which does no harm: str() still returns an
  // empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

SmallFileSystem::SmallFileSystem(const fs::path& dir, std::string_view size) : dir_(dir) {
  // The path stands between single quotes for the shell, so it must not contain one.
  std::string command = "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + dir.string() + "' 2>/dev/null";
  mounted_ = std::system(command.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) std::system(("umount '" + dir_.string() + "'").c_str());
}

void SmallFileSystem::LeaveFree(std::uintmax_t bytes) const {
  std::uintmax_t available = fs::space(dir_).available;
  // Equality is refused too, so the filler holds at least one byte. With 3 MiB available and 1 MiB
  // asked for, it takes 2 MiB. It stays in the directory as "filler", and callers comparing files
  // have to leave it out.
  if (available <= bytes) throw std::runtime_error("less free than asked to leave");
  WriteFile(dir_ / "filler", std::string(available - bytes, 'f'));
}

void WriteZip(const fs::path& path, const std::vector<ZipMember>& members) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("cannot create " + path.string());
  for (const auto& m : members) {
    // The last argument 0 means libzip does not take over the buffer. It reads the bytes in
    // zip_close, so the members must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A successful add hands the source to the archive; after a failed one it still belongs to
      // the caller.
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("cannot add " + m.name);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(za) != 0) {
    // A failed zip_close leaves the archive open, so it has to be discarded to free it.
    zip_discard(za);
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::vector<ZipMember> ReadZip(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) throw std::runtime_error("cannot open " + path.string());
  std::vector<ZipMember> members;
  zip_int64_t n = zip_get_num_entries(za, 0);
  // Going by index rather than by name keeps members with equal names apart.
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    ZipMember m;
    m.name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    m.stored = st.comp_method == ZIP_CM_STORE;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) throw std::runtime_error("cannot read member " + m.name);
    // The size is that of the uncompressed data, which is also what zip_fread delivers, so the two
    // counts must match.
    m.data.resize(st.size);
    zip_int64_t got = zip_fread(f, m.data.data(), st.size);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size)) throw std::runtime_error("short member " + m.name);
    members.push_back(std::move(m));
  }
  zip_close(za);
  return members;
}

// Each snapshot takes 26 lines: a header such as "@@ key 1 8", giving event, column and row, then
// the 25 screen rows. Because rows are consumed by count, a row that itself begins with "@@ " is
// not mistaken for a header. An empty or unopened log gives no snapshots.
std::vector<Snapshot> ReadScreenLog(const fs::path& path) {
  std::vector<Snapshot> snapshots;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("@@ ")) throw std::runtime_error("screen log out of step: " + line);
    Snapshot s;
    std::istringstream header(line.substr(3));
    header >> s.event >> s.column >> s.row;
    for (auto& row : s.rows) {
      if (!std::getline(in, row)) throw std::runtime_error("screen log snapshot cut short");
    }
    snapshots.push_back(std::move(s));
  }
  return snapshots;
}

std::vector<Snapshot> KeyAndExitSnapshots(std::vector<Snapshot> snapshots) {
  std::erase_if(snapshots, [](const Snapshot& s) { return s.event != "key" && s.event != "exit"; });
  return snapshots;
}

// Writes the same layout that ReadScreenLog reads.
std::string ToString(const Snapshot& snapshot) {
  std::string text = "@@ " + snapshot.event + " " + std::to_string(snapshot.column) + " " + std::to_string(snapshot.row) + "\n";
  for (const auto& row : snapshot.rows) text += row + "\n";
  return text;
}

}  // namespace testutil
