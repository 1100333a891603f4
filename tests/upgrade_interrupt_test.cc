// upgrade interrupted: signals at every moment from the first question to the last key
// wait, Ctrl-C and hang-up on a real terminal, and kills, each followed by the rerun
// that must complete the upgrade exactly.
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/database_builder.h"
#include "tests/terminal_support.h"
#include "tests/test_util.h"
#include "tests/upgrade_support.h"

namespace testutil::upgrade {
namespace {

// No core file from the programs it starts (SIGQUIT would leave one in the database
// directory where the system writes them there), for as long as it lives.
class NoCoreFiles {
 public:
  NoCoreFiles() {
    getrlimit(RLIMIT_CORE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &old_); }

 private:
  rlimit old_{};
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT at the first question end the program with
// nothing changed. Sent at any later moment, from the answers to the last key wait,
// they leave the database either as it was or exactly as an uninterrupted run leaves
// it, with no temporary file; the key waits after the signal pass by themselves (the
// keys stay open and empty), and the program ends by the signal. The moments after the
// answers differ from signal to signal, so that together they fall all over the run.
// One test per signal, so that they run side by side.
class UpgradeSignal : public testing::TestWithParam<int> {};

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

TEST_P(UpgradeSignal, NeverLeavesHalfDoneWork) {
  const Reference& reference = UninterruptedResult();
  const FileMap original = RecoveryFixture();
  NoCoreFiles no_core_files;
  const int signal = GetParam();
  const double shift = static_cast<double>(std::find(std::begin(kInterrupts), std::end(kInterrupts), signal) -
                                           std::begin(kInterrupts)) /
                       std::size(kInterrupts);
  struct Moment {
    std::string name;
    std::string keys;     // pressed at once
    std::size_t screens;  // the key wait to reach before the signal; 0: after the delay
    double delay;         // share of an uninterrupted run's time
  };
  constexpr int kDelays = 8;
  std::vector<Moment> moments = {{"first question", "", 1, 0}};
  for (int k = 0; k < kDelays; ++k) moments.push_back({"after the answers", "yy    ", 0, (k + shift) / kDelays});
  for (std::size_t wait = 1; wait <= 4; ++wait)
    moments.push_back({"key wait " + std::to_string(wait), "yy" + std::string(wait - 1, ' '), wait + 2, 0});
  int caught_in_the_chain = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name + " " + std::to_string(moment.delay));
    Chorix chorix(original);
    Session session(chorix);
    session.Press(moment.keys);
    if (moment.screens != 0)
      session.WaitForScreens(moment.screens);
    else
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(reference.run_time * moment.delay));
    session.Signal(signal);
    int status = session.WaitForEnd();
    FileMap after = chorix.Files();
    if (moment.name == "first question") {
      EXPECT_EQ(status, 128 + signal);
      EXPECT_TRUE(SameFiles(after, original));
    } else if (moment.screens != 0) {
      EXPECT_EQ(status, 128 + signal);
      EXPECT_TRUE(SameFiles(after, reference.files));
      auto screens = chorix.Screens();
      EXPECT_EQ(screens.back().event, "exit");
      ExpectScreen(screens.back(), k12To13Screen, 1, 15);
    } else {
      // A signal that comes after the end of the run finds nothing to interrupt.
      EXPECT_TRUE(status == 128 + signal || status == 0) << status;
      const bool completed = SameFiles(after, reference.files);
      EXPECT_TRUE(SameFiles(after, original) || completed);
      if (status == 128 + signal && completed) ++caught_in_the_chain;
    }
  }
  // Most delays end inside the chain (its run takes most of the program's time); a
  // few may not on a loaded machine.
  EXPECT_GE(caught_in_the_chain, kDelays / 3) << "the signals after the answers must fall into the chain";
}

INSTANTIATE_TEST_SUITE_P(UpgradeInterrupt, UpgradeSignal, testing::ValuesIn(kInterrupts),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// On a real terminal at the key wait after the first step (the case that used to leave
// "Chorix v1.3" over steps that never ran): Ctrl-C typed, or the terminal closed (its
// hang-up sends SIGHUP). The later steps run without waiting, the terminal (while it is
// there) gets its settings back, and the program ends by the signal.
TEST(UpgradeInterrupt, TerminalInterruptsAtTheFirstKeyWait) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "terminal closed" : "Ctrl-C");
    const FileMap original = Fixture(std::string(kBeta) + "\r\n");
    Chorix chorix(original);
    ProgramOnTerminal program({(BinDir() / "upgrade").string()}, {"CHORIX_SCREEN_LOG=" + chorix.log.string()},
                              chorix.root.string());
    ASSERT_TRUE(program.started());
    auto screens = [&] { return chorix.ScreensSoFar().size(); };
    ASSERT_TRUE(program.ReadUntil([&] { return screens() >= 1; }));
    ASSERT_TRUE(program.Type("yy"));
    ASSERT_TRUE(program.ReadUntil([&] { return screens() >= 3; }));
    ExpectStepScreen(chorix.Screens().at(2), kBetaTo10Screen);
    if (hang_up) {
      program.HangUp();
    } else {
      ASSERT_TRUE(program.Type("\x03"));  // Ctrl-C: the terminal sends SIGINT
    }
    EXPECT_EQ(program.WaitForEnd(), 128 + (hang_up ? SIGHUP : SIGINT));
    if (!hang_up) {
      termios after;
      ASSERT_TRUE(program.CurrentSettings(after));
      EXPECT_TRUE(SameTerminalSettings(program.initial_settings(), after)) << "terminal settings not restored";
    }
    ExpectScreen(chorix.Screens().back(), k12To13Screen, 1, 15);
    ExpectDatabase(original, chorix.Files(),
                   {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
  }
}

// Runs the program with every answer and key given at once and kills it after the share
// of an uninterrupted run's time; true when the kill left a chain unfinished.
bool KilledAfter(const Chorix& chorix, double share) {
  {
    Session session(chorix);
    session.Press("yy    ");
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(UninterruptedResult().run_time * share));
    session.Signal(SIGKILL);
    session.WaitForEnd();
  }
  return fs::exists(chorix.root / kChainRecord);
}

// Killed at any moment (no chance to clean up), the program leaves a database that a
// second, uninterrupted run takes to exactly the uninterrupted result. The kills at the
// key waits leave "Chorix v1.3" in the version file with later steps still to run, the
// last of them with the marker's tail to be taken from the earlier run's names pass.
TEST(UpgradeInterrupt, RunAfterAKillCompletesTheUpgrade) {
  const Reference& reference = UninterruptedResult();
  const FileMap original = RecoveryFixture();
  struct Moment {
    double delay;         // share of an uninterrupted run's time, after all the keys
    std::size_t screens;  // else the key wait to reach
  };
  std::vector<Moment> moments;
  constexpr int kDelays = 16;
  for (int k = 0; k < kDelays; ++k) moments.push_back({(k + 0.5) / kDelays, 0});
  for (std::size_t wait = 1; wait <= 4; ++wait) moments.push_back({0, wait + 2});
  int caught_in_a_chain = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE("killed at " + std::to_string(moment.delay) + " or at screen " + std::to_string(moment.screens));
    Chorix chorix(original);
    if (moment.screens == 0) {
      caught_in_a_chain += KilledAfter(chorix, moment.delay);
    } else {
      Session session(chorix);
      session.Press("yy" + std::string(moment.screens - 3, ' '));
      session.WaitForScreens(moment.screens);
      session.Signal(SIGKILL);
      session.WaitForEnd();
      caught_in_a_chain += fs::exists(chorix.root / kChainRecord);
    }
    RunResult rerun = chorix.Upgrade("yy    ");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_TRUE(SameFiles(chorix.Files(), reference.files));
  }
  EXPECT_GE(caught_in_a_chain, kDelays / 2) << "the kills must fall into the chain";
}

// A run that takes up a killed chain, killed in its turn (in its recovery or in the work
// left), leaves what a third run still takes to exactly the uninterrupted result.
TEST(UpgradeInterrupt, RunAfterTwoKillsCompletesTheUpgrade) {
  const Reference& reference = UninterruptedResult();
  const FileMap original = RecoveryFixture();
  constexpr int kMoments = 8;
  int caught_twice = 0;
  for (int k = 0; k < kMoments; ++k) {
    const double first = (k + 0.5) / kMoments;
    Chorix killed_once(original);
    if (!KilledAfter(killed_once, first)) continue;
    const FileMap left = killed_once.Files();
    // The second kill half-way through the work the first one left. Its length is only
    // known from an earlier run's, and a shared machine's speed swings, so a second run
    // that ended first is tried again, from the same leftovers, with a shorter delay.
    double second = (1 - first) / 2;
    for (int attempt = 0;; ++attempt, second /= 4) {
      SCOPED_TRACE("killed at " + std::to_string(first) + ", then at " + std::to_string(second));
      Chorix chorix(left);
      const bool caught = KilledAfter(chorix, second);
      if (!caught && attempt < 3) continue;
      caught_twice += caught;
      RunResult third = chorix.Upgrade("yy    ");
      EXPECT_EQ(third.exit_code, 0) << third.out;
      EXPECT_TRUE(SameFiles(chorix.Files(), reference.files));
      break;
    }
  }
  EXPECT_GE(caught_twice, kMoments / 3) << "the second kills must fall into the taken-up chain";
}

}  // namespace
}  // namespace testutil::upgrade
