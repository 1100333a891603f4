// tabimprt interrupted by real signals at many moments of a run over a few hundred
// groups: from right after its start, through the groups, to the packing of the import
// archive and the removal of the work files. Each time nothing of the run may remain
// (the directory as it was, or with a complete import archive), no process of the run
// may be left, the program ends by the signal, and a later run in the same directory
// gives the import archive that a clean run gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/terminal_support.h"

using testutil::ProgramOnTerminal;
using testutil::SameTerminalSettings;

namespace {

namespace fs = std::filesystem;
using testutil::Flattened;
using testutil::ImportSandbox;
using testutil::OlgaGroup;
using testutil::ReadImportEntries;

constexpr int kGroups = 200;
constexpr int kSongs = 3;
const char kArchive[] = "BIG.ZIP";
const char kImportArchive[] = "c_BIG.zip";  // as the archive packing command writes the name

// A point of the run: found by what it has written so far, then a few milliseconds more,
// so that the signal falls into different commands.
enum class Mark {
  kStart,          // right after the start
  kGroupsPacked,   // conv holds `groups` group archives
  kImportWritten,  // the import archive is there: the run is ending
};
struct Moment {
  Mark mark;
  int groups = 0;
  int extra_ms = 0;
};

std::string Describe(const Moment& m) {
  switch (m.mark) {
    case Mark::kStart:
      return "at the start +" + std::to_string(m.extra_ms) + " ms";
    case Mark::kGroupsPacked:
      return std::to_string(m.groups) + " groups packed +" + std::to_string(m.extra_ms) + " ms";
    default:
      return "import archive written +" + std::to_string(m.extra_ms) + " ms";
  }
}

int PackedGroups(const fs::path& conv) {
  int count = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(conv, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".ZIP") ++count;
  return count;
}

bool Reached(const ImportSandbox& box, const Moment& m) {
  switch (m.mark) {
    case Mark::kStart:
      return true;
    case Mark::kGroupsPacked:
      return PackedGroups(box / "conv") >= m.groups;
    default:
      return fs::exists(box / kImportArchive);
  }
}

// What is polled for: the import archive is there only while the work files are
// removed, a few milliseconds, so from the last group on the run is stepped instead
// (ChildProcess::StopWhen).
Moment PolledFor(const Moment& m) { return m.mark == Mark::kImportWritten ? Moment{Mark::kGroupsPacked, kGroups, 0} : m; }

// Polls until the moment is reached (false when the run ended first), then waits its
// extra milliseconds. idle is called between polls.
bool AwaitMoment(const ImportSandbox& box, const Moment& m, const std::function<bool()>& ended,
                 const std::function<void()>& idle = [] {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!Reached(box, PolledFor(m))) {
    if (ended() || std::chrono::steady_clock::now() > deadline) return false;
    idle();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(m.extra_ms));
  return true;
}

// What an interrupted run may leave: the directory as it was, or that and a complete
// import archive, which is removed again for the next moment.
void ExpectNothingOfTheRunLeft(const ImportSandbox& box, const std::set<std::string>& before, const Moment& m) {
  std::set<std::string> after = testutil::Tree(box.dir());
  if (after.erase(kImportArchive) == 1) {
    EXPECT_NE(m.mark, Mark::kStart) << "an import archive before any group was converted";
    testutil::RunResult test = testutil::Run({"unzip", "-tqq", (box / kImportArchive).string()});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    EXPECT_EQ(ReadImportEntries(box / kImportArchive), testutil::ManyGroupsImport(kGroups, kSongs));
    fs::remove(box / kImportArchive);
  } else {
    EXPECT_NE(m.mark, Mark::kImportWritten) << "the import archive was removed";
  }
  EXPECT_EQ(after, before);
}

// A later run in the same directory, on another archive, gives what it gives in a
// directory of its own.
void ExpectACleanNextRun(const ImportSandbox& box) {
  const std::vector<OlgaGroup> other = {{"FIRST.ZIP", {{"A.CRD", "a\r\n"}, {"B.TAB", "b\r\n"}}},
                                        {"SECOND.ZIP", {{"C.PRO", "c\r\n"}}}};
  ImportSandbox clean;
  testutil::WriteOlgaArchive(clean / "OTHER.ZIP", other);
  testutil::WriteOlgaArchive(box / "OTHER.ZIP", other);
  auto clean_run = clean.Run({"other"});
  auto next_run = box.Run({"other"});
  ASSERT_EQ(clean_run.run.exit_code, 0) << clean_run.run.out;
  EXPECT_EQ(next_run.run.exit_code, 0) << next_run.run.out << next_run.ScreenText();
  EXPECT_EQ(next_run.ScreenText(), clean_run.ScreenText());
  testutil::TempDir scratch_clean, scratch_next;
  const auto expected = Flattened(testutil::ReadImportArchive(clean / "c_OTHER.zip", scratch_clean.path()));
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(Flattened(testutil::ReadImportArchive(box / "c_OTHER.zip", scratch_next.path())), expected);
  EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{kArchive, "OTHER.ZIP", "c_OTHER.zip"}));
}

// A moment near the end may be found only once the run has ended on a loaded machine
// (unseen, or seen too late): then the run is tried again.
constexpr int kAttempts = 5;

// A run killed outright (kill -9, or a power cut) leaves its work directories behind;
// the next run in that directory empties them before use and packs only what it
// extracted itself. Killed at different moments: right after the start, and with
// group archives packed in "conv" and a group's files in "$\b".
TEST(TabimprtKilled, TheNextRunEmptiesWhatItLeft) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / kArchive, testutil::ManyGroups(kGroups, kSongs));
  for (const Moment& moment : {Moment{Mark::kStart, 0, 20}, Moment{Mark::kGroupsPacked, 3, 0},
                               Moment{Mark::kGroupsPacked, 10, 2}}) {
    SCOPED_TRACE(Describe(moment));
    bool killed = false;
    for (int attempt = 0; attempt < kAttempts && !killed; ++attempt) {
      testutil::ChildProcess run = box.Start({"big"});
      killed = AwaitMoment(box, moment, [&] { return run.Ended(); }) && run.Stop();
      if (killed) {
        ASSERT_EQ(kill(run.pid(), SIGKILL), 0);
        run.Resume();
      }
      const testutil::RunResult result = run.Wait();
      testutil::EndSessionProcesses(run.pid());  // an archiver it started may still run
      if (killed) {
        EXPECT_EQ(result.exit_code, 128 + SIGKILL);
        continue;
      }
      // Ended by itself before the moment was seen (a loaded machine): it must have
      // finished cleanly, over what the earlier kills left; its archive goes for the next try.
      ASSERT_EQ(result.exit_code, 0) << "the run ended first, and failed: " << result.out << result.err;
      ASSERT_TRUE(fs::remove(box / kImportArchive)) << "a run that ended by itself wrote no archive";
    }
    ASSERT_TRUE(killed) << "the run ended before the kill each of " << kAttempts << " times";
    ASSERT_TRUE(fs::is_directory(box / "$")) << "nothing was left to test with";
  }
  ExpectACleanNextRun(box);
}

struct Way {
  const char* label;
  int signal;
  bool whole_group;  // to the process group, as a terminal's Ctrl-C, rather than the pid
  std::vector<Moment> moments;
};
void PrintTo(const Way& way, std::ostream* os) { *os << way.label; }

class TabimprtInterrupted : public testing::TestWithParam<Way> {};

TEST_P(TabimprtInterrupted, LeavesNothingOfTheRunAndNeverPoisonsTheNext) {
  const Way& way = GetParam();
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / kArchive, testutil::ManyGroups(kGroups, kSongs));
  const std::set<std::string> before = testutil::Tree(box.dir());
  for (const Moment& moment : way.moments) {
    SCOPED_TRACE(Describe(moment));
    bool interrupted = false;
    for (int attempt = 0; attempt < kAttempts && !interrupted; ++attempt) {
      testutil::ChildProcess run = box.Start({"big"});
      const bool awaited = AwaitMoment(box, moment, [&] { return run.Ended(); });
      ASSERT_TRUE(awaited || run.Ended()) << "the moment never came";
      // Stopped while the signal is sent, so that it cannot end meanwhile unseen.
      interrupted = awaited && run.StopWhen([&] { return Reached(box, moment); });
      if (interrupted) {
        ASSERT_EQ(kill(way.whole_group ? -run.pid() : run.pid(), way.signal), 0);
        run.Resume();
      }
      const testutil::RunResult result = run.Wait();
      EXPECT_EQ(result.exit_code, interrupted ? 128 + way.signal : 0) << result.out;
      if (!interrupted) {
        EXPECT_TRUE(fs::exists(box / kImportArchive)) << "a run that ended by itself wrote no archive";
      }
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(testutil::EndSessionProcesses(run.pid()), std::vector<std::string>{});
      ExpectNothingOfTheRunLeft(box, before, moment);
    }
    EXPECT_TRUE(interrupted) << "the run ended before the signal each of " << kAttempts << " times";
  }
  ExpectACleanNextRun(box);
}

// Each way has its own moments, so that together they cover the run densely: every
// group goes the same way, so the group loop is sampled in its first groups (with a
// few milliseconds more, into its different commands); the packing of the import
// archive and the run's end once it is written, which only come after the last group,
// have a way each, so that the ways take about as long as one run.
INSTANTIATE_TEST_SUITE_P(
    Ways, TabimprtInterrupted,
    testing::Values(
        Way{"SigintToTabimprt",
            SIGINT,
            false,
            {{Mark::kStart, 0, 0}, {Mark::kGroupsPacked, 2, 0}, {Mark::kGroupsPacked, 15, 3},
             {Mark::kGroupsPacked, 40, 6}}},
        Way{"SigintToTheProcessGroup",
            SIGINT,
            true,
            {{Mark::kStart, 0, 5}, {Mark::kGroupsPacked, 5, 1}, {Mark::kGroupsPacked, 25, 4},
             {Mark::kGroupsPacked, 60, 2}}},
        Way{"Sigterm",
            SIGTERM,
            false,
            {{Mark::kStart, 0, 15}, {Mark::kGroupsPacked, 1, 2}, {Mark::kGroupsPacked, 20, 5},
             {Mark::kGroupsPacked, 45, 1}}},
        Way{"Sighup",
            SIGHUP,
            false,
            {{Mark::kStart, 0, 30}, {Mark::kGroupsPacked, 8, 3}, {Mark::kGroupsPacked, 30, 1},
             {Mark::kGroupsPacked, 80, 4}}},
        Way{"SigtermWhilePackingTheImportArchive", SIGTERM, false, {{Mark::kGroupsPacked, kGroups, 0}}},
        Way{"SigintToTheProcessGroupOnceTheImportArchiveIsWritten", SIGINT, true, {{Mark::kImportWritten, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A run on a terminal of its own, interrupted three ways: Ctrl-C typed (the terminal
// sends SIGINT to its foreground process group), kill -TERM, and the terminal closed (a
// hang-up: SIGHUP to the session's leader, and every later write to the terminal
// fails). The run ends as above, with the terminal as it was where it is still there.
enum class Sent { kCtrlC, kSigterm, kHangUp };
struct TerminalWay {
  const char* label;
  Sent sent;
  int signal;  // the one the program must end by
};
void PrintTo(const TerminalWay& way, std::ostream* os) { *os << way.label; }

class TabimprtInterruptedOnATerminal : public testing::TestWithParam<TerminalWay> {};

TEST_P(TabimprtInterruptedOnATerminal, LeavesNothingAndRestoresTheTerminal) {
  const TerminalWay& way = GetParam();
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / kArchive, testutil::ManyGroups(kGroups, kSongs));
  const std::set<std::string> before = testutil::Tree(box.dir());
  ProgramOnTerminal program({(testutil::BinDir() / "tabimprt").string(), "big"},
                            {"PATH=" + testutil::BinDir().string(),
                             "COMSPEC=" + (testutil::BinDir() / "doscmd").string()},
                            box.dir().string());
  ASSERT_TRUE(program.started());
  const Moment moment{Mark::kGroupsPacked, 12, 2};
  ASSERT_TRUE(AwaitMoment(box, moment, [&] { return program.Ended(); }, [&] { program.Drain(); }))
      << "the run ended before " << Describe(moment);
  switch (way.sent) {
    case Sent::kCtrlC:
      EXPECT_TRUE(program.Type("\x03"));
      break;
    case Sent::kSigterm:
      EXPECT_EQ(kill(program.pid(), SIGTERM), 0);
      break;
    case Sent::kHangUp:
      program.HangUp();
      break;
  }
  if (program.WaitForEnd() < 0) ADD_FAILURE() << "the run did not end";
  const std::string restore = "\x1b[0m\x1b[?7h";
  if (way.sent != Sent::kHangUp) program.ReadUntil([&] { return program.output().ends_with(restore); });

  ASSERT_TRUE(WIFSIGNALED(program.status())) << "exit " << WEXITSTATUS(program.status());
  EXPECT_EQ(WTERMSIG(program.status()), way.signal);
  if (way.sent != Sent::kHangUp) {
    termios after;
    ASSERT_TRUE(program.CurrentSettings(after));
    EXPECT_TRUE(SameTerminalSettings(program.initial_settings(), after)) << "terminal settings not restored";
    EXPECT_TRUE(program.output().ends_with(restore)) << "colours and wrapping not restored";
  }
  EXPECT_EQ(testutil::EndSessionProcesses(program.pid()), std::vector<std::string>{});
  ExpectNothingOfTheRunLeft(box, before, moment);
}

INSTANTIATE_TEST_SUITE_P(Ways, TabimprtInterruptedOnATerminal,
                         testing::Values(TerminalWay{"CtrlC", Sent::kCtrlC, SIGINT},
                                         TerminalWay{"Sigterm", Sent::kSigterm, SIGTERM},
                                         TerminalWay{"TerminalClosed", Sent::kHangUp, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
