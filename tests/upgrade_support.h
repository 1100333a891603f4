// What the end-to-end tests of `upgrade` share: old-layout databases with the names the
// upgrader must recase, the check of an upgraded database against the one it came from,
// the screens of the steps, and the program run on a database in a temporary directory,
// either with all its keys at once or with them on a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/database_builder.h"
#include "tests/test_util.h"

// A namespace of its own in testutil: some of these names (ExpectScreen) are the tabimprt
// tests' too.
namespace testutil::upgrade {

inline constexpr std::string_view kBeta = "Chorix \xE1\xE4\xE2\xE0";
inline constexpr std::string_view kFinalVersionFile = "Chorix v1.3\r\n";

// ---------------------------------------------------------------------------------
// Names and the fixture databases

// A stored name, as the first step's rule leaves it and as the current rule does.
struct NameCase {
  std::string raw, basic, current;
};

const std::vector<NameCase>& Names();
const NameCase& Name(std::size_t i);

using NameRule = std::function<std::string(const std::string&)>;

// The form that the table gives each of its raw names in the column.
NameRule FixtureRule(std::string NameCase::*column);

// A database in the old layout that holds every case the upgrader must get right.
FileMap Fixture(std::string_view version_file);
// A beta database of nearly 3 MB in twelve partitions, M in the middle.
FileMap RecoveryFixture();

// ---------------------------------------------------------------------------------
// What an upgraded database must hold

enum class Marker { kNone, kZeroTail, kLastAlbumTail };

struct Expected {
  bool compressed = false;  // the song texts went through the compress pass
  NameRule rename;          // the names' new form; none: names unchanged
  Marker marker = Marker::kNone;
};

// Byte strings compared without printing them whole: the sizes and the first offset
// at which they differ.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);
// The same file names with the same bytes.
testing::AssertionResult SameFiles(const FileMap& actual, const FileMap& expected);

std::string Lower(std::string text);
// Keys folded to lower case, as DOS sees the names; two files of one DOS name are a fault.
std::map<std::string, std::string> Fold(const FileMap& files);
// The folded key of a partition's file ("data/songs.c").
std::string Key(std::string_view kind, char partition);

// The text of a compressed payload; a payload that the coder could not have written fails.
std::string Decoded(std::string_view payload);
// The payload of the entry at offset at of a data file.
std::string OldText(const std::string& data, std::uint32_t at);

void ExpectDatabase(const FileMap& before_files, const FileMap& after_files, const Expected& expected);

// ---------------------------------------------------------------------------------
// Screens

// Rows 4 on as given, every row below them empty, the cursor where given.
void ExpectScreen(const Snapshot& s, const std::vector<std::string>& rows, int column, int row);

extern const std::vector<std::string> kBetaTo10Screen;
extern const std::vector<std::string> k10To11Screen;
extern const std::vector<std::string> k11To12Screen;
extern const std::vector<std::string> k12To13Screen;

// The screen of a step at its key wait: the cursor stands after "*** Press any key ***".
void ExpectStepScreen(const Snapshot& s, const std::vector<std::string>& rows);

// ---------------------------------------------------------------------------------
// Running the program

struct Chorix {
  TempDir temp;
  fs::path root = temp / "chorix";
  fs::path log = temp / "screen.log";

  explicit Chorix(const FileMap& files);
  FileMap Files() const;
  RunResult Upgrade(std::string keys) const;
  std::vector<Snapshot> Screens() const;
  // The same while the program runs: none while a snapshot is being written.
  std::vector<Snapshot> ScreensSoFar() const;
};

inline constexpr std::string_view kChainRecord = "DATA/upgrade.$$$";

// The database files of a chain that has not ended: its chain record must be there, and
// is left out.
FileMap WithoutChainRecord(FileMap files);

std::string RuntimeErrorLine(std::string_view code, std::string_view location);

// The program with its keys on a pipe, so that a test can look at the database while
// the program waits for a key, between two steps.
class Session {
 public:
  explicit Session(const Chorix& chorix);
  ~Session();

  // Waits until the program has logged count snapshots, that is, until it waits for its
  // count-th key.
  std::vector<Snapshot> WaitForScreens(std::size_t count);
  void Press(std::string_view keys);
  int Finish();
  void Signal(int signal) const;
  // Waits for the end with the keys left open, so that a key wait that does not pass
  // shows as a program that does not end: then it is killed, and the result is -1.
  // Else the exit code, or 128 + the signal that ended it.
  int WaitForEnd();

 private:
  const Chorix& chorix_;
  pid_t pid_ = -1;
  int keys_ = -1;
};

// The database after an uninterrupted run on RecoveryFixture(), checked once, and how
// long that run took.
struct Reference {
  FileMap files;
  std::chrono::steady_clock::duration run_time;
};

const Reference& UninterruptedResult();

}  // namespace testutil::upgrade
