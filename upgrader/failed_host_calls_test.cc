// upgrade with each crash-safety call of a run failing in turn (every write, fsync,
// link, unlink and rename that an uninterrupted run makes): the failure ends the run
// with its run-time error, or is one the program does without, and a rerun finishes the
// upgrade as an uninterrupted run does. Each run is a child process, since a run-time error ends
// the process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/program_end.h"
#include "tests/host_call_faults.h"
#include "tests/upgrade_support.h"
#include "upgrader/upgrade_startup.h"

namespace testutil::upgrade {
namespace {

struct Fault {
  HostCall kind;
  int nth;           // of its kind, from 1; 0: every call on name
  int err;
  std::string name;  // the last component of the path
};

struct ChildRun {
  int status = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;  // standard output
};

// For the end handler of a child that logs its calls.
const HostCallFaults* child_faults = nullptr;
std::string child_log_path;

// One line a call: kind, error, path, new name.
void WriteCallLog() {
  std::ofstream log(child_log_path);
  for (const HostCallMade& call : child_faults->Made())
    log << static_cast<int>(call.kind) << '\t' << call.err << '\t' << call.path << '\t' << call.to << '\n';
}

std::vector<HostCallMade> ReadCallLog(const fs::path& path) {
  std::vector<HostCallMade> calls;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    calls.push_back(
        {static_cast<HostCall>(std::stoi(fields.at(0))), fields.at(2), fields.at(3), std::stoi(fields.at(1))});
  }
  return calls;
}

// upgrade --yes in the database at root, in a child process, with the fault if any; the
// child logs its calls to call_log when one is named. Without the console, which only
// main sets up, the report goes to standard output.
ChildRun UpgradeInChild(const fs::path& root, std::optional<Fault> fault, const fs::path& call_log = {}) {
  const fs::path out_path = root.parent_path() / "out.txt";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0 || chdir(root.c_str()) != 0)
      std::_Exit(126);
    HostCallFaults faults;
    if (fault && fault->nth != 0) faults.FailNth(fault->kind, fault->nth, fault->err);
    if (fault && fault->nth == 0) faults.FailOn(fault->kind, fault->name, fault->err);
    if (!call_log.empty()) {
      child_faults = &faults;
      child_log_path = call_log;
      dos::OnProgramEnd(WriteCallLog);  // last of all, after what the program's end writes
    }
    dos::EndProgram(RunUpgrade(Answers::kYes));
  }
  ChildRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(out_path);
  return run;
}

// The errno each kind fails with: what a full or failing disk, or a file system without
// links, gives.
int ErrorFor(HostCall kind) {
  switch (kind) {
    case HostCall::kWrite:
      return ENOSPC;
    case HostCall::kFsync:
      return EIO;
    case HostCall::kLink:
      return EPERM;
    default:
      return EACCES;
  }
}

// An uninterrupted run on the beta fixture: its files, checked, and the calls it made.
struct Uninterrupted {
  FileMap original = Fixture(std::string(kBeta) + "\r\n");
  FileMap files;
  std::vector<HostCallMade> calls;
};

Uninterrupted RunUninterrupted() {
  Uninterrupted result;
  Chorix clean(result.original);
  const fs::path call_log = clean.temp / "calls.log";
  const ChildRun run = UpgradeInChild(clean.root, std::nullopt, call_log);
  EXPECT_EQ(run.status, 0) << run.out;
  result.files = clean.Files();
  result.calls = ReadCallLog(call_log);
  ExpectDatabase(result.original, result.files,
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
  return result;
}

TEST(UpgradeFailedHostCall, EachCrashSafetyCallOfARunFailingInTurn) {
  const Uninterrupted uninterrupted = RunUninterrupted();
  const FileMap& original = uninterrupted.original;
  const FileMap& reference = uninterrupted.files;

  struct Case {
    Fault fault;
    HostCallMade call;
  };
  std::vector<Case> cases;
  std::map<HostCall, int> counts;
  for (const HostCallMade& call : uninterrupted.calls) {
    const int nth = ++counts[call.kind];
    // Not the opens: most have a second way to the file when the first fails.
    const bool crash_safety = call.kind != HostCall::kOpen;
    // A call that fails in an uninterrupted run (the delete of a stale name) is one the
    // program expects to fail.
    if (crash_safety && call.err == 0) cases.push_back({{call.kind, nth, ErrorFor(call.kind), {}}, call});
  }
  for (HostCall kind : {HostCall::kWrite, HostCall::kFsync, HostCall::kLink, HostCall::kUnlink, HostCall::kRename})
    EXPECT_GT(counts[kind], 0) << NameOf(kind) << ": the run makes none, or the table is not used";

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.fault.kind)) + " #" + std::to_string(c.fault.nth) + " on " + c.call.path +
                 (c.call.to.empty() ? "" : " to " + c.call.to));
    Chorix chorix(original);
    const ChildRun failed = UpgradeInChild(chorix.root, c.fault);
    if (c.fault.kind == HostCall::kLink) {
      // The old data file's second name is a safeguard that a file system without links
      // goes without.
      EXPECT_EQ(failed.status, 0) << failed.out;
    } else {
      const int code = dos::ErrorFromErrno(c.fault.err);
      EXPECT_EQ(failed.status, code) << failed.out;
      const std::string report = "Runtime error " + dos::ErrorNumberText(code) + " at ";
      const std::size_t at = failed.out.rfind(report);
      ASSERT_NE(at, std::string::npos) << failed.out;
      EXPECT_TRUE(failed.out.ends_with(".\r\n")) << failed.out;
      // The report names the file whose call failed.
      EXPECT_NE(Lower(failed.out.substr(at)).find(Lower(fs::path(c.call.path).filename().string())),
                std::string::npos)
          << failed.out;
    }
    const ChildRun rerun = UpgradeInChild(chorix.root, std::nullopt);
    EXPECT_EQ(rerun.status, 0) << rerun.out;
    EXPECT_TRUE(SameFiles(chorix.Files(), reference));
  }
}

// A failure that lasts (every call of a kind on one name fails): each run ends with the
// run-time error, the first where it is given, a rerun where its recovery meets the
// name; once the call works again, one run finishes the upgrade as an uninterrupted run
// does.
TEST(UpgradeFailedHostCall, AFailureThatLastsUntilTheDiskRecovers) {
  const Uninterrupted uninterrupted = RunUninterrupted();
  struct Case {
    HostCall kind;
    std::string name;
    std::string first_report;
  };
  const Case cases[] = {
      {HostCall::kFsync, "DATA", RuntimeErrorLine("101", "UpgradeChain, write DATA")},
      {HostCall::kFsync, "records.$$$", RuntimeErrorLine("101", "CompressTexts, write DATA\\records.$$$")},
      {HostCall::kRename, "data.$$$", RuntimeErrorLine("005", "CompressTexts, rename DATA\\data.$$$ to DATA\\data.@")},
      {HostCall::kUnlink, "olddata.$$$", RuntimeErrorLine("005", "CompressTexts, delete DATA\\olddata.$$$")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.kind)) + " on " + c.name);
    Chorix chorix(uninterrupted.original);
    const Fault fault{c.kind, 0, ErrorFor(c.kind), c.name};
    const ChildRun first = UpgradeInChild(chorix.root, fault);
    EXPECT_EQ(first.status, std::stoi(c.first_report.substr(14, 3)));
    EXPECT_TRUE(first.out.ends_with(c.first_report)) << first.out;
    const ChildRun second = UpgradeInChild(chorix.root, fault);
    EXPECT_EQ(second.status, first.status);
    const std::string report = c.first_report.substr(0, 21);  // "Runtime error NNN at "
    EXPECT_NE(second.out.find(report), std::string::npos) << second.out;
    EXPECT_NE(Lower(second.out).find(Lower(c.name)), std::string::npos) << second.out;
    const ChildRun rerun = UpgradeInChild(chorix.root, std::nullopt);
    EXPECT_EQ(rerun.status, 0) << rerun.out;
    EXPECT_TRUE(SameFiles(chorix.Files(), uninterrupted.files));
  }
}

}  // namespace
}  // namespace testutil::upgrade
