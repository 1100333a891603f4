// End-to-end tests of the built `upgrade`: databases of every stored version are
// generated in temporary directories, the program runs on them with its keys on
// standard input, and the files and screens it leaves are checked byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/fix_case.h"
#include "common/short_string.h"
#include "compressor/lzw_decoder.h"
#include "compressor/reference_coder.h"
#include "platform/terminal_test_support.h"
#include "tests/database_builder.h"
#include "tests/test_util.h"

extern char** environ;

namespace testutil {
namespace {

constexpr std::string_view kBeta = "Chorix \xE1\xE4\xE2\xE0";
constexpr std::string_view kFinalVersionFile = "Chorix v1.3\r\n";
constexpr std::string_view kMarker = "\xFE\xFF"
                                     "Deleted"
                                     "\xFF\xFE";

// ---------------------------------------------------------------------------------
// Names and the fixture database

// A stored name, as the first step's rule leaves it and as the current rule does.
struct NameCase {
  std::string raw, basic, current;
};

const std::vector<NameCase>& Names() {
  static const std::vector<NameCase> names = {
      {"  the BLUE band  ", "The Blue Band", "The Blue Band"},
      {"part ii", "Part Ii", "Part II"},
      {"rock*n*roll", "Rock*n*roll", "Rock*N*Roll"},
      {"live:in concert", "Live:in Concert", "Live:In Concert"},
      {"SYMPHONY NO. IX", "Symphony No. Ix", "Symphony No. IX"},
      {"\x8ERGER", "\x8Erger", "\x8Erger"},
      {"   ", "", ""},
      {"", "", ""},
      {"dj vix", "Dj Vix", "Dj VIX"},
      {"2ii", "2ii", "2iI"},
      {"iv's", "Iv's", "IV's"},
      {"\tTAB lead", "\ttab Lead", "\ttab Lead"},
      {"THE VERY LONG NAME OF A GROUP II", "The Very Long Name Of A Group Ii", "The Very Long Name Of A Group II"},
      {" we are the champions (live at wembley stadium, july 1986) part ii xiv",
       "We Are The Champions (Live At Wembley Stadium, July 1986) Part Ii Xiv",
       "We Are The Champions (Live At Wembley Stadium, July 1986) Part II XIV"},
  };
  return names;
}

const NameCase& Name(std::size_t i) { return Names().at(i); }

using NameRule = std::function<std::string(const std::string&)>;

NameRule FixtureRule(std::string NameCase::*column) {
  return [column](const std::string& raw) {
    for (const auto& name : Names())
      if (name.raw == raw) return name.*column;
    ADD_FAILURE() << "name not in the table: " << raw;
    return raw;
  };
}

std::string Pattern(std::size_t bytes, char seed) {
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) s += static_cast<char>(seed + 31 * i);
  return s;
}

void RenameKey(FileMap& files, const std::string& from, const std::string& to) {
  auto node = files.extract(from);
  ASSERT_FALSE(node.empty()) << from;
  node.key() = to;
  files.insert(std::move(node));
}

// A database in the old layout that holds every case the upgrader must get right.
FileMap Fixture(std::string_view version_file) {
  FileMap files;
  files["version"] = std::string(version_file);
  AddOldPartition(files, '@', {{Name(0).raw}, {Name(1).raw}, {{Name(2).raw, SongText(1, 500)}}});
  // An empty text, the largest text, and one just over the compressor's 8192-byte chunk;
  // incomplete records at the end of the index and songs files are no records.
  AddOldPartition(files, 'A',
                  {{Name(3).raw, Name(12).raw},
                   {Name(5).raw, Name(6).raw},
                   {{Name(7).raw, ""}, {Name(13).raw, SongText(2, 64000)}, {Name(9).raw, SongText(3, 8193)}}});
  files["DATA/index.A"] += Pattern(5, 'i');
  files["DATA/songs.A"] += Pattern(10, 's');
  // Files whose names differ in case from the names the upgrader forms.
  AddOldPartition(files, 'B', {{Name(10).raw}, {Name(11).raw}, {{Name(4).raw, SongText(4, 3000)}}});
  RenameKey(files, "DATA/index.B", "DATA/INDEX.b");
  RenameKey(files, "DATA/album.B", "DATA/Album.B");
  RenameKey(files, "DATA/songs.B", "DATA/SONGS.b");
  RenameKey(files, "DATA/data.B", "DATA/Data.b");
  // Song records that point at their entries out of order, two at the same entry, and an
  // entry that no record points at.
  {
    std::string first = SongText(5, 700), orphan = SongText(6, 300), last = SongText(7, 900);
    std::string data = MakeEntry(first) + MakeEntry(orphan) + MakeEntry(last);
    std::uint32_t last_at = static_cast<std::uint32_t>(MakeEntry(first).size() + MakeEntry(orphan).size());
    std::string songs;
    for (std::uint32_t at : {last_at, 0u, 0u}) {
      std::string record = MakeRecord(kSongRecordSize, Name(songs.size() / kSongRecordSize).raw,
                                      0x4400 + static_cast<std::uint32_t>(songs.size()));
      PutLe32(record, kDataOffsetAt, at);
      songs += record;
    }
    files["DATA/index.D"] = MakeRecord(kIndexRecordSize, Name(8).raw, 0x4401);
    files["DATA/album.D"] = MakeRecord(kAlbumRecordSize, Name(9).raw, 0x4402);
    files["DATA/songs.D"] = songs;
    files["DATA/data.D"] = data;
  }
  // Partitions whose index holds no whole record keep everything else untouched.
  AddOldPartition(files, 'E', {{Name(1).raw}, {Name(2).raw}, {{Name(3).raw, SongText(8, 400)}}});
  files["DATA/index.E"].clear();
  files["DATA/index.F"] = Pattern(20, 'f');
  // Partition T: two whole album records and 42 bytes more.
  AddOldPartition(files, 'T',
                  {{Name(4).raw, Name(5).raw},
                   {Name(6).raw, Name(8).raw},
                   {{Name(10).raw, SongText(9, 1200)}, {Name(11).raw, SongText(10, 2500)}}});
  files["DATA/album.T"] += Pattern(42, 't');
  // The last partition with records: its last album record gives the marker its tail.
  AddOldPartition(files, 'Z', {{Name(0).raw}, {Name(13).raw, Name(4).raw}, {{Name(1).raw, SongText(11, 100)}}});
  AddEmptyIndexes(files);
  return files;
}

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
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                     << ", first difference at byte " << at;
}

// The same file names with the same bytes.
testing::AssertionResult SameFiles(const FileMap& actual, const FileMap& expected) {
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) return testing::AssertionFailure() << name << " is missing";
    if (auto same = SameBytes(it->second, bytes); !same) return testing::AssertionFailure() << name << ": " << same.message();
  }
  for (const auto& file : actual)
    if (!expected.count(file.first)) return testing::AssertionFailure() << file.first << " should not be there";
  return testing::AssertionSuccess();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Keys folded to lower case, as DOS sees the names; two files of one DOS name are a fault.
std::map<std::string, std::string> Fold(const FileMap& files) {
  std::map<std::string, std::string> folded;
  for (const auto& [name, bytes] : files) {
    std::string key = Lower(name);
    EXPECT_TRUE(folded.emplace(key, bytes).second) << "two files named " << key;
  }
  return folded;
}

std::string Key(std::string_view kind, char partition) {
  return "data/" + std::string(kind) + "." + static_cast<char>(std::tolower(static_cast<unsigned char>(partition)));
}

std::string StoredName(std::string_view record, std::size_t name_max) {
  std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[0]), name_max);
  return std::string(record.substr(1, length));
}

// The whole records of a record file renamed by rule; the length byte and the
// characters change, every other byte stays.
std::string Renamed(std::string file, std::size_t record_size, std::size_t name_max, const NameRule& rule) {
  for (std::size_t at = 0; at + record_size <= file.size(); at += record_size) {
    std::string name = rule(StoredName(std::string_view(file).substr(at, record_size), name_max));
    name.resize(std::min(name.size(), name_max));
    file[at] = static_cast<char>(name.size());
    file.replace(at + 1, name.size(), name);
  }
  return file;
}

// The text of a compressed payload; a payload that the coder could not have written fails.
std::string Decoded(std::string_view payload) {
  DecodeResult result = DecompressEntry({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  EXPECT_TRUE(result.ok()) << DescribeDecodeError(result.error) << " at code " << result.code_number;
  return result.text;
}

std::string OldText(const std::string& data, std::uint32_t at) {
  std::uint32_t length = GetLe32(data, at);
  return data.substr(at + 4, length);
}

// The new data file of a compressed partition: one entry per song record, back to back
// from offset 0, each record pointing at its own, each decoding to the text that the
// record's old entry held. Sets the expected DataOffset of every record into songs.
void ExpectCompressed(char partition, const std::string& old_songs, const std::string& old_data,
                      const std::string& new_data, std::string& songs) {
  std::size_t offset = 0;
  for (std::size_t at = 0; at + kSongRecordSize <= old_songs.size(); at += kSongRecordSize) {
    std::size_t record = at / kSongRecordSize;
    SCOPED_TRACE(std::string("partition ") + partition + " record " + std::to_string(record));
    ASSERT_LE(offset + 4, new_data.size());
    std::uint32_t length = GetLe32(new_data, offset);
    ASSERT_LE(offset + 4 + length, new_data.size());
    std::string text = OldText(old_data, GetLe32(old_songs, at + kDataOffsetAt));
    EXPECT_TRUE(SameBytes(Decoded(std::string_view(new_data).substr(offset + 4, length)), text));
    PutLe32(songs, at + kDataOffsetAt, static_cast<std::uint32_t>(offset));
    offset += 4 + length;
  }
  EXPECT_EQ(offset, new_data.size()) << "partition " << partition << ": entries must fill the data file exactly";
}

void ExpectDatabase(const FileMap& before_files, const FileMap& after_files, const Expected& expected) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  auto want = before;
  want["version"] = std::string(kFinalVersionFile);
  std::string last_album;
  for (char partition : kPartitionChars) {
    if (before.at(Key("index", partition)).size() < kIndexRecordSize) continue;
    if (expected.rename) {
      want[Key("index", partition)] =
          Renamed(before.at(Key("index", partition)), kIndexRecordSize, kIndexNameMax, expected.rename);
      want[Key("album", partition)] =
          Renamed(before.at(Key("album", partition)), kAlbumRecordSize, kRecordNameMax, expected.rename);
      want[Key("songs", partition)] =
          Renamed(before.at(Key("songs", partition)), kSongRecordSize, kRecordNameMax, expected.rename);
    }
    const std::string& album = want.at(Key("album", partition));
    last_album = album.substr((album.size() / kAlbumRecordSize - 1) * kAlbumRecordSize, kAlbumRecordSize);
    if (expected.compressed) {
      ASSERT_TRUE(after.count(Key("data", partition))) << partition;
      ExpectCompressed(partition, before.at(Key("songs", partition)), before.at(Key("data", partition)),
                       after.at(Key("data", partition)), want[Key("songs", partition)]);
      want[Key("data", partition)] = after.at(Key("data", partition));
    }
  }
  if (expected.marker != Marker::kNone) {
    std::string marker = std::string(1, '\x0B') + std::string(kMarker);
    marker += expected.marker == Marker::kZeroTail ? std::string(67, '\0') : last_album.substr(12);
    std::string& album_t = want.at(Key("album", 'T'));
    album_t.resize(album_t.size() / kAlbumRecordSize * kAlbumRecordSize);
    album_t += marker;
  }
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(after.count(name)) << name << " is missing";
    EXPECT_TRUE(SameBytes(after.at(name), bytes)) << name;
  }
  for (const auto& [name, bytes] : after) EXPECT_TRUE(want.count(name)) << name << " should not be there";
}

// ---------------------------------------------------------------------------------
// Screens

// The banner: "Chorix v1.3" and the credit on one 54-character line, as many '~' below.
void ExpectBanner(const Snapshot& s) {
  EXPECT_EQ(s.rows[0].size(), 54u) << s.rows[0];
  EXPECT_TRUE(s.rows[0].starts_with("Chorix v1.3")) << s.rows[0];
  EXPECT_EQ(s.rows[1], std::string(54, '~'));
  EXPECT_EQ(s.rows[2], "");
}

// Rows 4 on as given, every row below them empty, the cursor where given.
void ExpectScreen(const Snapshot& s, const std::vector<std::string>& rows, int column, int row) {
  SCOPED_TRACE(ToString(s));
  ExpectBanner(s);
  for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(s.rows[3 + i], i < rows.size() ? rows[i] : "") << "row " << 4 + i;
  EXPECT_EQ(s.column, column);
  EXPECT_EQ(s.row, row);
}

const std::vector<std::string> kAdvice = {
    "I suggest you to make a backup copy of the DATA\\ directory before upgrading.", ""};

std::vector<std::string> Prompts(std::string_view first, std::string_view second) {
  return {kAdvice[0], kAdvice[1], "Have you done it [y/n]? " + std::string(first),
          "Proceed with upgrade [y/N]? " + std::string(second)};
}

const std::string kTilde36(36, '~');

const std::vector<std::string> kBetaTo10Screen = {
    "Upgrading Chorix ßΣΓα to Chorix v1.0",
    kTilde36,
    "",
    "1. Updating database",
    "",
    "   Chorix now support LZW data compression.",
    "   -=> Compressing database... 100%",
    "",
    "   There has been some modifications in the Group/Album/Song names.",
    "   -=> Updating names... 100%",
    "",
    "2. Updating database version file...",
    "",
    "*** Press any key ***"};
const std::vector<std::string> k10To11Screen = {
    "Upgrading Chorix v1.0 to Chorix v1.1",
    kTilde36,
    "",
    "",
    "",
    "1. There has been some modifications in the Group/Album/Song names.",
    "   -=> Updating names... 100%",
    "",
    "2. Updating database version file...",
    "",
    "*** Press any key ***"};
const std::vector<std::string> k11To12Screen = {"Upgrading Chorix v1.1 to Chorix v1.2", kTilde36, "",
                                                "1. Updating database version file...", "",
                                                "*** Press any key ***"};
const std::vector<std::string> k12To13Screen = {
    "Upgrading Chorix v1.2 to Chorix v1.3",
    kTilde36,
    "",
    "1. Flagging the [T] database for rebuild...",
    "2. Updating database version file...",
    "",
    "Now, you *MUST* run the maintenance for the changes to be activated.",
    "",
    "Just type :   CHORIX <config file> /MF",
    "",
    "*** Press any key ***"};

// The screen of a step at its key wait: the cursor stands after "*** Press any key ***".
void ExpectStepScreen(const Snapshot& s, const std::vector<std::string>& rows) {
  EXPECT_EQ(s.event, "key");
  ExpectScreen(s, rows, 22, static_cast<int>(rows.size()) + 3);
}

// ---------------------------------------------------------------------------------
// Running the program

struct Chorix {
  TempDir temp;
  fs::path root = temp / "chorix";
  fs::path log = temp / "screen.log";

  explicit Chorix(const FileMap& files) {
    fs::create_directories(root);
    WriteFiles(root, files);
  }
  FileMap Files() const { return ReadFiles(root); }
  RunResult Upgrade(std::string keys) const {
    RunOptions options;
    options.cwd = root;
    options.input = std::move(keys);
    options.env = {{"CHORIX_SCREEN_LOG", log.string()}};
    return Run({(BinDir() / "upgrade").string()}, options);
  }
  std::vector<Snapshot> Screens() const { return KeyAndExitSnapshots(ReadScreenLog(log)); }
  // The same while the program runs: none while a snapshot is being written.
  std::vector<Snapshot> ScreensSoFar() const {
    try {
      return Screens();
    } catch (const std::exception&) {
      return {};
    }
  }
};

constexpr std::string_view kChainRecord = "DATA/upgrade.$$$";

// The database files of a chain that has not ended: its chain record must be there, and
// is left out.
FileMap WithoutChainRecord(FileMap files) {
  EXPECT_EQ(files.erase(std::string(kChainRecord)), 1u) << "the chain record is missing";
  return files;
}

std::string RuntimeErrorLine(std::string_view code, std::string_view location) {
  return "Runtime error " + std::string(code) + " at " + std::string(location) + ".\r\n";
}

// The program with its keys on a pipe, so that a test can look at the database while
// the program waits for a key, between two steps.
class Session {
 public:
  explicit Session(const Chorix& chorix) : chorix_(chorix) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, chorix.root.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string program = (BinDir() / "upgrade").string();
    std::string log_env = "CHORIX_SCREEN_LOG=" + chorix_.log.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(log_env.data());
    env.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    keys_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Session() {
    if (keys_ >= 0) close(keys_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Waits until the program has logged count snapshots, that is, until it waits for its
  // count-th key.
  std::vector<Snapshot> WaitForScreens(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      auto screens = chorix_.ScreensSoFar();
      if (screens.size() >= count) return screens;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the program did not reach its key wait");
  }
  void Press(std::string_view keys) {
    if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) throw std::runtime_error("write");
  }
  int Finish() {
    close(keys_);
    keys_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // Waits for the end with the keys left open, so that a key wait that does not pass
  // shows as a program that does not end: then it is killed, and the result is -1.
  // Else the exit code, or 128 + the signal that ended it.
  int WaitForEnd() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  const Chorix& chorix_;
  pid_t pid_ = -1;
  int keys_ = -1;
};

// ---------------------------------------------------------------------------------
// Start-up and prompts

TEST(UpgradeStartup, AsksTwoQuestionsUnderTheBanner) {
  Chorix chorix(Fixture("Chorix v1.2\r\n"));
  RunResult run = chorix.Upgrade("yy ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto screens = chorix.Screens();
  ASSERT_GE(screens.size(), 2u);
  std::vector<std::string> first = {kAdvice[0], kAdvice[1], "Have you done it [y/n]?"};
  ExpectScreen(screens[0], first, 25, 6);
  ExpectScreen(screens[1], {kAdvice[0], kAdvice[1], "Have you done it [y/n]? Y", "Proceed with upgrade [y/N]?"}, 29,
               7);
}

// Answers that end the program before the version file is read: the database is not
// touched, and no version file is needed.
TEST(UpgradeStartup, AnswersThatEndTheProgram) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;
    std::size_t key_reads;
  };
  const Case cases[] = {
      {"q", {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N"}, 1},
      {"\x1bOPy", {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N"}, 1},  // F1: 0 and a second code
      {"yn", Prompts("Y", "N"), 2},
      {"Nq", Prompts("N", "N"), 2},
      {"y\r", Prompts("Y", "N"), 2},
      {"y\x1b[Ay", Prompts("Y", "N"), 2},  // cursor up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    FileMap files = Fixture("Chorix v1.2\r\n");
    files.erase("version");
    Chorix chorix(files);
    RunResult run = chorix.Upgrade(c.keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), c.key_reads + 1);
    EXPECT_EQ(screens.back().event, "exit");
    ExpectScreen(screens.back(), c.rows, 1, static_cast<int>(c.rows.size()) + 4);
    EXPECT_TRUE(SameFiles(chorix.Files(), files));
  }
}

TEST(UpgradeStartup, NoAtTheFirstQuestionStillAsksTheSecond) {
  Chorix chorix(Fixture("Chorix v1.2\r\n"));
  FileMap before = chorix.Files();
  RunResult run = chorix.Upgrade("ny ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 4u);
  ExpectScreen(screens[1], {kAdvice[0], kAdvice[1], "Have you done it [y/n]? N", "Proceed with upgrade [y/N]?"}, 29,
               7);
  ExpectStepScreen(screens[2], k12To13Screen);
  ExpectDatabase(before, chorix.Files(), {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail});
}

// A version file that cannot be opened: missing, or a directory of that name.
TEST(UpgradeStartup, VersionFileCannotBeOpened) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "missing");
    FileMap files = Fixture("");
    files.erase("version");
    Chorix chorix(files);
    if (directory) fs::create_directory(chorix.root / "version");
    RunResult run = chorix.Upgrade("yy");
    EXPECT_EQ(run.exit_code, 1) << "no database is a failure";
    EXPECT_EQ(run.err, "no database in " + fs::canonical(chorix.root).string() + "\n");
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), 3u);
    std::vector<std::string> rows = Prompts("Y", "Y");
    for (const char* line : {"ERROR: I can't update Chorix because either:", "",
                             "  - It's your first installation of Chorix.", "  - The \"version\" file is incorrect."})
      rows.push_back(line);
    ExpectScreen(screens.back(), rows, 1, 12);
    EXPECT_TRUE(SameFiles(chorix.Files(), files));
  }
}

TEST(UpgradeStartup, AlreadyUpgraded) {
  FileMap files = Fixture(kFinalVersionFile);
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy");
  EXPECT_EQ(run.exit_code, 0);
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 3u);
  ExpectScreen(screens.back(), {"You've already upgraded to Chorix v1.3 !"}, 1, 6);
  EXPECT_TRUE(SameFiles(chorix.Files(), files));
}

// For scripts (no terminal on standard input): one line on standard error tells each
// outcome, and the status tells success from failure. --yes answers both questions and
// passes every key wait with the screens as they would be; keys given as lines ("yes",
// "y\ny\n") are keys all the same, so the line end answers the second question: N.
TEST(UpgradeStartup, OutcomesForScripts) {
  struct Case {
    std::string version;  // the version file; empty: none
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string line;  // after "<line> " the directory, where it has one
  };
  const Case cases[] = {
      {std::string(kBeta), {"--yes"}, "", 0, "upgraded DIR from beta to 1.3"},
      {"Chorix v1.2", {}, "yy ", 0, "upgraded DIR from 1.2 to 1.3"},
      {"Chorix v1.3", {"--yes"}, "", 0, "already at 1.3"},
      {"Chorix v1.2", {}, "y\ny\n", 0, "declined: nothing changed"},
      {"Chorix v1.2", {}, "n", 0, "declined: nothing changed"},
      {"", {"--yes"}, "", 1, "no database in DIR"},
      {"Chorix v9.9", {"--yes"}, "", 1, "unknown version in DIR: nothing changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + testing::PrintToString(c.keys));
    FileMap files = Fixture(c.version + "\r\n");
    if (c.version.empty()) files.erase("version");
    Chorix chorix(files);
    std::vector<std::string> command = {(BinDir() / "upgrade").string()};
    command.insert(command.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.cwd = chorix.root;
    options.input = c.keys;
    options.env = {{"CHORIX_SCREEN_LOG", chorix.log.string()}};
    RunResult run = testutil::Run(command, options);
    EXPECT_EQ(run.exit_code, c.status) << run.out;
    std::string line = c.line;
    if (auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, fs::canonical(chorix.root).string());
    EXPECT_EQ(run.err, line + "\n");
    if (c.version == kBeta) {
      ExpectDatabase(files, chorix.Files(),
                     {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
      // No key is read: the log holds each screen as it is cleared, then the last one.
      auto screens = ReadScreenLog(chorix.log);
      ASSERT_EQ(screens.size(), 5u);
      ExpectScreen(screens[0], Prompts("Y", "Y"), 1, 8);
      const std::vector<std::string>* steps[] = {&kBetaTo10Screen, &k10To11Screen, &k11To12Screen};
      for (std::size_t i = 0; i < 3; ++i)
        ExpectScreen(screens[i + 1], *steps[i], 22, static_cast<int>(steps[i]->size()) + 3);
      ExpectScreen(screens.back(), k12To13Screen, 1, 15);
    }
  }
}

// Only the first line counts, up to CR, Ctrl-Z or the end of the file; a line feed is
// an ordinary character; the comparison is exact.
TEST(UpgradeStartup, VersionFileFirstLine) {
  struct Case {
    std::string content;
    bool runs_step;
  };
  const Case cases[] = {
      {"Chorix v1.2\r\n", true},          {"Chorix v1.2", true},
      {"Chorix v1.2\rrest\r\nmore", true}, {"Chorix v1.2\x1a" "Chorix", true},
      {"", false},                         {"chorix v1.2\r\n", false},
      {"Chorix v1.2 \r\n", false},         {"Chorix v1.2\nChorix v1.2\n", false},
      {"\r\nChorix v1.2\r\n", false},      {"Chorix v1.4\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    FileMap files = Fixture(c.content);
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy ");
    EXPECT_EQ(run.exit_code, c.runs_step ? 0 : 1) << "a version no step knows is a failure";
    auto screens = chorix.Screens();
    if (c.runs_step) {
      ASSERT_EQ(screens.size(), 4u);
      ExpectStepScreen(screens[2], k12To13Screen);
      ExpectDatabase(files, chorix.Files(), {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail});
    } else {
      ASSERT_EQ(screens.size(), 3u);
      ExpectScreen(screens.back(), Prompts("Y", "Y"), 1, 9);
      EXPECT_TRUE(SameFiles(chorix.Files(), files));
    }
  }
}

// ---------------------------------------------------------------------------------
// The chains of steps

// Between the steps: after the first, the texts are compressed, the names follow the
// older rule and the version file already holds the final version; after the second,
// the names follow the current rule.
TEST(UpgradeChain, Version07StepByStep) {
  FileMap files = Fixture("Chorix v0.7\r\n");
  Chorix chorix(files);
  Session session(chorix);
  session.Press("yy");
  auto screens = session.WaitForScreens(3);
  ExpectStepScreen(screens[2], kBetaTo10Screen);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = true, .rename = FixtureRule(&NameCase::basic), .marker = Marker::kNone});
  session.Press(" ");
  screens = session.WaitForScreens(4);
  ExpectStepScreen(screens[3], k10To11Screen);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kNone});
  session.Press(" ");
  screens = session.WaitForScreens(5);
  ExpectStepScreen(screens[4], k11To12Screen);
  session.Press(" ");
  screens = session.WaitForScreens(6);
  ExpectStepScreen(screens[5], k12To13Screen);
  ASSERT_EQ(session.Finish(), 0);
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// Every stored version runs its chain of steps, each on its own screen, and leaves the
// database at 1.3. From 1.0 on the texts are already compressed and stay as they are;
// the marker takes its tail from the last album record that a names pass wrote, else
// from the zero buffer. On the way: a database directory named in another case than
// DATA, and function keys at the key waits, taken whole, so that their second codes do
// not answer the next wait.
TEST(UpgradeChain, EveryStoredVersion) {
  auto lower_data_directory = [](FileMap files) {
    FileMap renamed;
    for (auto& [name, bytes] : files) renamed[name.starts_with("DATA/") ? "data/" + name.substr(5) : name] = bytes;
    return renamed;
  };
  struct Case {
    std::string name;
    FileMap files;
    std::string keys;
    std::vector<const std::vector<std::string>*> steps;
    Expected expected;
  };
  const Case cases[] = {
      {"beta",
       Fixture(std::string(kBeta) + "\r\n"),
       "yy    ",
       {&kBetaTo10Screen, &k10To11Screen, &k11To12Screen, &k12To13Screen},
       {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail}},
      {"1.0",
       lower_data_directory(Fixture("Chorix v1.0\r\n")),
       "yy   ",
       {&k10To11Screen, &k11To12Screen, &k12To13Screen},
       {.compressed = false, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail}},
      {"1.1",
       Fixture("Chorix v1.1\r\n"),
       "yy\x1bOP\x1b[15~",
       {&k11To12Screen, &k12To13Screen},
       {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail}},
      {"1.2",
       Fixture("Chorix v1.2\r\n"),
       "yy\x1b[B",
       {&k12To13Screen},
       {.compressed = false, .rename = nullptr, .marker = Marker::kZeroTail}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chorix chorix(c.files);
    RunResult run = chorix.Upgrade(c.keys);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "");
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), c.steps.size() + 3);
    for (std::size_t i = 0; i < c.steps.size(); ++i) ExpectStepScreen(screens[2 + i], *c.steps[i]);
    EXPECT_EQ(screens.back().event, "exit");
    ExpectScreen(screens.back(), k12To13Screen, 1, 15);
    ExpectDatabase(c.files, chorix.Files(), c.expected);
  }
}

// Record files of many thousand records and a data file of many song texts go through
// the whole chain as the small ones do.
TEST(UpgradeChain, LargePartition) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition g;
  std::vector<std::string> group_names;  // those that fit a group's name field
  for (const NameCase& name : Names())
    if (name.raw.size() <= kIndexNameMax) group_names.push_back(name.raw);
  for (std::size_t i = 0; i < 4000; ++i) g.groups.push_back(group_names[i % group_names.size()]);
  for (std::size_t i = 0; i < 2000; ++i) g.albums.push_back(Name((i + 3) % Names().size()).raw);
  for (std::uint32_t i = 0; i < 2000; ++i) g.songs.push_back({Name((i + 5) % Names().size()).raw, SongText(i, 300 + i % 700)});
  AddOldPartition(files, 'G', g);
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy    ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// ---------------------------------------------------------------------------------
// Failures

TEST(UpgradeFailure, MissingAlbumFileOfTAt10) {
  FileMap files = Fixture("Chorix v1.0\r\n");
  files["DATA/index.T"].clear();
  files.erase("DATA/album.T");
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy   ");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, RuntimeErrorLine("002", "Upgrade12To13, open DATA\\album.t"));
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 5u);
  ExpectScreen(screens.back(), {k12To13Screen[0], k12To13Screen[1], "", "1. Flagging the [T] database for rebuild..."}, 1,
               8);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = false, .rename = FixtureRule(&NameCase::current), .marker = Marker::kNone});
}

// A missing index file ends the pass at its partition, which the progress display shows.
TEST(UpgradeFailure, MissingIndexFile) {
  struct Case {
    std::string version;
    char partition;
    std::string progress_row;
    std::string procedure;
  };
  const Case cases[] = {
      {std::string(kBeta), '@', "   -=> Compressing database... 00%", "CompressTexts"},
      {std::string(kBeta), 'A', "   -=> Compressing database... 00%", "CompressTexts"},
      {std::string(kBeta), 'B', "   -=> Compressing database... 04%", "CompressTexts"},
      {std::string(kBeta), 'J', "   -=> Compressing database... 36%", "CompressTexts"},
      {std::string(kBeta), 'Y', "   -=> Compressing database... 96%", "CompressTexts"},
      {"Chorix v1.0", 'Z', "   -=> Updating names... 100%", "RecaseNames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("partition ") + c.partition);
    FileMap files = Fixture(c.version + "\r\n");
    std::erase_if(files, [&](const auto& file) { return Lower(file.first) == Key("index", c.partition); });
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, RuntimeErrorLine("002", c.procedure + ", open DATA\\index." + c.partition));
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), 3u);
    const Snapshot& end = screens.back();
    const int row = 10;  // the progress line of either pass
    EXPECT_EQ(end.rows[row - 1], c.progress_row) << ToString(end);
    EXPECT_EQ(end.row, row);
    EXPECT_EQ(end.column, static_cast<int>(c.progress_row.size()) + 1);
    EXPECT_EQ(Fold(chorix.Files()).at("version"), c.version + "\r\n");
  }
}

// Files that a partition with records must have, and a record file without a record.
TEST(UpgradeFailure, PartitionFileMissingOrEmpty) {
  struct Case {
    std::string version;
    std::string file;  // as the fixture names it
    bool erase;        // else emptied
    std::string report;
  };
  const Case cases[] = {
      {std::string(kBeta), "DATA/data.A", true, RuntimeErrorLine("002", "CompressTexts, open DATA\\data.A")},
      {std::string(kBeta), "DATA/songs.A", false, RuntimeErrorLine("100", "CompressTexts, read DATA\\songs.A")},
      {"Chorix v1.0", "DATA/album.A", false, RuntimeErrorLine("100", "RecaseNames, read DATA\\album.A")},
      {"Chorix v1.0", "DATA/songs.Z", true, RuntimeErrorLine("002", "RecaseNames, open DATA\\songs.Z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileMap files = Fixture(c.version + "\r\n");
    if (c.erase)
      files.erase(c.file);
    else
      files.at(c.file).clear();
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, std::stoi(c.report.substr(14, 3)));
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(Fold(chorix.Files()).at("version"), c.version + "\r\n");
    EXPECT_FALSE(Fold(chorix.Files()).count("data/data.$$$"));
  }
}

// A beta database in which partition C holds these texts and a short one after them.
FileMap FixtureWithC(std::vector<std::string> texts) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition c{{Name(0).raw}, {Name(1).raw}, {}};
  for (auto& text : texts) c.songs.push_back({Name(2).raw, std::move(text)});
  c.songs.push_back({Name(3).raw, "la la"});
  AddOldPartition(files, 'C', c);
  return files;
}

// Texts that do not compress: their entries come out larger than the texts.
std::vector<std::string> NoiseTexts() {
  std::vector<std::string> texts;
  std::uint32_t state = 12345;
  for (int song = 0; song < 3; ++song) {
    std::string text;
    for (std::size_t i = 0; i < 60000; ++i) {
      state = state * 1103515245u + 12345u;
      text += static_cast<char>(state >> 16);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The program stopped at partition C: its files and the version file are as they were,
// and partition A, handled before it, holds its rebuilt data file.
void ExpectStoppedAtC(const FileMap& before_files, const FileMap& after_files) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  for (const char* kind : {"index", "album", "songs", "data"})
    EXPECT_TRUE(SameBytes(after.at(Key(kind, 'C')), before.at(Key(kind, 'C')))) << kind;
  EXPECT_FALSE(after.at(Key("data", 'A')) == before.at(Key("data", 'A'))) << "partition A is compressed";
  EXPECT_EQ(after.at("version"), before.at("version"));
}

using testutil::FileSizeLimit;
using testutil::SmallFileSystem;

// A write that fails while a partition is compressed (here: beyond the largest file
// size allowed) stops the program with a failed write; the partition's old data file
// and song records stay as they were.
TEST(UpgradeMend, FailedWriteKeepsTheOldDataFile) {
  FileMap files = FixtureWithC(NoiseTexts());
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(64 * 1024);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record 0"));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails after the first entry of the partition: the song record already
// pointed into the new file gets its old offset back.
TEST(UpgradeMend, FailedWriteAfterTheFirstEntryKeepsTheSongRecords) {
  FileMap files = FixtureWithC(NoiseTexts());
  // An entry no record points to, ahead of the others, so that no old offset is the
  // one the rebuilt file would give.
  std::string& songs = files.at("DATA/songs.C");
  const std::string unused = MakeEntry("unused");
  files.at("DATA/data.C").insert(0, unused);
  for (std::size_t at = kDataOffsetAt; at + 4 <= songs.size(); at += kSongRecordSize)
    PutLe32(songs, at, GetLe32(songs, at) + static_cast<std::uint32_t>(unused.size()));
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(128 * 1024);  // room for one entry of a noise text, not two
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record 1"));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails deep in a partition, long after the first song records were
// rewritten: the report names the record whose entry did not fit, and every record
// gets its old offset back.
TEST(UpgradeMend, FailedWriteDeepInAPartitionKeepsEverySongRecord) {
  std::vector<std::string> texts;
  for (std::uint32_t song = 0; song < 1500; ++song) texts.push_back(SongText(100 + song, 1000));
  // Room for the entries before record 1200 and half of its own.
  constexpr std::size_t kFailing = 1200;
  std::size_t room = 0;
  for (std::size_t k = 0; k <= kFailing; ++k) {
    std::size_t entry = 4 + reference::Compress({reinterpret_cast<const std::uint8_t*>(texts[k].data()), texts[k].size()})
                                .payload.size();
    room += k < kFailing ? entry : entry / 2;
  }
  FileMap files = FixtureWithC(std::move(texts));
  ASSERT_LT(files.at("DATA/songs.C").size(), room) << "the records must be written within the limit";
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(room);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record " +
                                                 std::to_string(kFailing)));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails in the copy of the old offsets, after the new data file is
// complete: the switch is undone before the report, so that, as for any failed write
// of the pass, no temporary file stays and partition C is as it was.
TEST(UpgradeMend, FailedCopyOfTheOldOffsetsLeavesNoTemporaryFile) {
  // Many short texts: the new data file stays small, the copy of the songs file does not.
  FileMap files = FixtureWithC(std::vector<std::string>(2000, "G C D"));
  const std::size_t room = files.at("DATA/songs.C").size() / 2;
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(room);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, copy DATA\\songs.C to DATA\\records.$$$"));
  const FileMap after = chorix.Files();
  ExpectStoppedAtC(files, after);
  EXPECT_FALSE(Fold(after).count("data/data.$$$"));
  EXPECT_FALSE(Fold(after).count("data/records.$$$"));
}

// A copy that cannot even be created (a directory in its place) is reported as such,
// and the new data file goes too.
TEST(UpgradeMend, CopyOfTheOldOffsetsThatCannotBeCreatedLeavesNoDataFile) {
  FileMap files = FixtureWithC({"G C D"});
  Chorix chorix(files);
  fs::create_directory(chorix.root / "DATA" / "records.$$$");
  RunResult run = chorix.Upgrade("yy    ");
  EXPECT_EQ(run.out, RuntimeErrorLine("005", "CompressTexts, create DATA\\records.$$$"));
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_FALSE(Fold(chorix.Files()).count("data/data.$$$"));
}

// The same on a disk that fills up: a file system with little room left.
TEST(UpgradeMend, FullDiskKeepsTheOldDataFile) {
  FileMap files = FixtureWithC(NoiseTexts());
  Chorix chorix({});
  SmallFileSystem disk(chorix.root);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  WriteFiles(chorix.root, files);
  disk.LeaveFree(32 * 1024);  // room for the partitions before C and their temporary files
  RunResult run = chorix.Upgrade("yy    ");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_TRUE(run.out.starts_with("Runtime error 101 at CompressTexts, write DATA\\data.$$$ for partition C record "))
      << run.out;
  FileMap after = chorix.Files();
  after.erase("filler");
  ExpectStoppedAtC(files, after);
}

// An old entry that cannot be a valid song text stops the pass before anything of its
// partition is rewritten.
TEST(UpgradeMend, BadOldEntryStopsBeforeThePartitionChanges) {
  struct Case {
    std::string name;
    std::function<void(FileMap&)> damage;  // to song record 1 of partition C
    std::string report;
  };
  auto set_length = [](std::uint32_t length) {
    return [length](FileMap& files) {
      std::string& data = files.at("DATA/data.C");
      PutLe32(data, GetLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt), length);
    };
  };
  const Case cases[] = {
      {"longer than the text buffer",
       [](FileMap& files) {
         std::string& data = files.at("DATA/data.C");
         PutLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt, static_cast<std::uint32_t>(data.size()));
         data += MakeEntry(SongText(42, 64001));
       },
       "partition C record 1: entry of 64001 bytes in DATA\\data.C is longer than 64000 bytes"},
      {"running past the end of the data file", set_length(8), "partition C record 1: entry runs past the end of DATA\\data.C"},
      {"starting past the end of the data file",
       [](FileMap& files) {
         PutLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt,
                 static_cast<std::uint32_t>(files.at("DATA/data.C").size() - 3));
       },
       "partition C record 1: entry starts past the end of DATA\\data.C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileMap files = FixtureWithC({SongText(41, 2000)});
    c.damage(files);
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, 100);
    EXPECT_EQ(run.out, RuntimeErrorLine("100", "CompressTexts, " + c.report));
    FileMap after = chorix.Files();
    ExpectStoppedAtC(files, after);
    EXPECT_FALSE(Fold(after).count("data/data.$$$"));
  }
}

// The run after a pass that stopped at a bad old entry looks at the partition's data
// file as at the pass's own output, reading every entry; an empty text there is an entry
// of no bytes, read as nothing (once copied from a null pointer). It stops at the same
// entry again.
TEST(UpgradeFailure, RunAfterABadOldEntryBehindAnEmptyTextStopsThereAgain) {
  FileMap files = FixtureWithC({""});
  std::string& data = files.at("DATA/data.C");
  PutLe32(data, GetLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt), 8);  // "la la" is 5
  Chorix chorix(files);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult result = chorix.Upgrade("yy    ");
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(result.out,
              RuntimeErrorLine("100", "CompressTexts, partition C record 1: entry runs past the end of DATA\\data.C"));
    ExpectStoppedAtC(files, chorix.Files());
  }
}

// ---------------------------------------------------------------------------------
// Interrupts, crashes and failures in the middle of a chain

// A beta database of nearly 3 MB in twelve partitions, M in the middle.
FileMap RecoveryFixture() {
  FileMap files;
  files["version"] = std::string(kBeta) + "\r\n";
  std::uint32_t seed = 100;
  for (char partition : std::string_view("@ACFHKMPQTWZ")) {
    OldPartition content;
    // Group names from the table but the last, which is too long for an index record.
    for (std::size_t i = 0; i < 3; ++i) content.groups.push_back(Name((seed + i) % (Names().size() - 1)).raw);
    for (std::size_t i = 0; i < 4; ++i) content.albums.push_back(Name((seed + 2 * i) % Names().size()).raw);
    for (std::size_t i = 0; i < 60; ++i)
      content.songs.push_back({Name((seed + 3 * i) % Names().size()).raw, SongText(seed + static_cast<std::uint32_t>(i), 1000 + 97 * i)});
    AddOldPartition(files, partition, content);
    ++seed;
  }
  AddEmptyIndexes(files);
  return files;
}

constexpr std::string_view kTemporaryFiles[] = {"data/data.$$$", "data/records.$$$", "data/olddata.$$$"};

// Every song text of the database as it was: each record of a partition with records
// points at an entry that is either the old raw text (a partition not yet switched) or
// a stream that decodes to it, the same for every record of the partition.
void ExpectTextsIntact(const FileMap& before_files, const FileMap& after_files) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  for (char partition : kPartitionChars) {
    if (before.at(Key("index", partition)).size() < kIndexRecordSize) continue;
    SCOPED_TRACE(std::string("partition ") + partition);
    const std::string& old_songs = before.at(Key("songs", partition));
    const std::string& songs = after.at(Key("songs", partition));
    const std::string& data = after.at(Key("data", partition));
    ASSERT_EQ(songs.size(), old_songs.size());
    const bool compressed = data != before.at(Key("data", partition));
    for (std::size_t at = 0; at + kSongRecordSize <= songs.size(); at += kSongRecordSize) {
      std::string text = OldText(before.at(Key("data", partition)), GetLe32(old_songs, at + kDataOffsetAt));
      std::uint32_t offset = GetLe32(songs, at + kDataOffsetAt);
      ASSERT_LE(offset + 4, data.size());
      std::string entry = OldText(data, offset);
      ASSERT_TRUE(SameBytes(compressed ? Decoded(entry) : entry, text)) << "record " << at / kSongRecordSize;
    }
  }
  for (std::string_view temporary : kTemporaryFiles) EXPECT_FALSE(after.count(std::string(temporary))) << temporary;
}

// The database after an uninterrupted run, checked once, and how long that run took.
struct Reference {
  FileMap files;
  std::chrono::steady_clock::duration run_time;
};

const Reference& UninterruptedResult() {
  static const Reference reference = [] {
    Chorix chorix(RecoveryFixture());
    auto start = std::chrono::steady_clock::now();
    Session session(chorix);
    session.Press("yy    ");
    EXPECT_EQ(session.Finish(), 0);
    Reference result{chorix.Files(), std::chrono::steady_clock::now() - start};
    ExpectDatabase(RecoveryFixture(), result.files,
                   {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
    return result;
  }();
  return reference;
}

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

// What makes the disk full: a small file system when one can be mounted, else a limit
// on the size of the files written (a file past it fails to grow as on a full disk).
struct FullDisk {
  std::unique_ptr<SmallFileSystem> disk;
  std::unique_ptr<FileSizeLimit> limit;
};

// A failure in partition M (the old data file read-only, so its delete fails; the disk
// full; a directory whose name differs from the data file's only in case, in the way of
// the rename after the delete) leaves every song text intact, partition M with its old
// records and data file, and no temporary file; once the cause is gone, a second run
// gives exactly the uninterrupted result.
TEST(UpgradeFailure, FailureInAMiddlePartitionThenRerun) {
  const Reference& reference = UninterruptedResult();
  struct Case {
    std::string name;
    std::function<void(Chorix&, FullDisk&)> cause;
    std::string report;
    std::function<void(Chorix&, FullDisk&)> remove;
  };
  const Case cases[] = {
      {"read-only data file",
       [](Chorix& chorix, auto&) {
         WriteFiles(chorix.root, RecoveryFixture());
         fs::permissions(chorix.root / "DATA/data.M", fs::perms::owner_read | fs::perms::group_read);
       },
       RuntimeErrorLine("005", "CompressTexts, delete DATA\\data.M"),
       [](Chorix& chorix, auto&) { fs::permissions(chorix.root / "DATA/data.M", fs::perms::owner_all); }},
      {"full disk",
       [](Chorix& chorix, FullDisk& full) {
         full.disk = std::make_unique<SmallFileSystem>(chorix.root, "8m");
         FileMap files = RecoveryFixture();
         // Texts that do not compress, in M only, so that the disk fills there.
         std::string noise = NoiseTexts()[0];
         std::string& data = files.at("DATA/data.M");
         std::string& songs = files.at("DATA/songs.M");
         for (std::size_t at = 0; at < songs.size(); at += kSongRecordSize) {
           PutLe32(songs, at + kDataOffsetAt, static_cast<std::uint32_t>(data.size()));
           data += MakeEntry(noise.substr(at / kSongRecordSize * 97 % 20000, 40000));
         }
         WriteFiles(chorix.root, files);
         // Room (or a file size) for the other partitions' new data files, well under
         // the 2.4 MB that M's needs.
         if (full.disk->mounted())
           full.disk->LeaveFree(1024 * 1024);
         else
           full.limit = std::make_unique<FileSizeLimit>(1024 * 1024);
       },
       "",
       [](Chorix& chorix, FullDisk& full) {
         full.limit.reset();
         fs::remove(chorix.root / "filler");
       }},
      {"failed rename",
       [](Chorix& chorix, auto&) {
         WriteFiles(chorix.root, RecoveryFixture());
         fs::create_directory(chorix.root / "DATA/DATA.M");
       },
       RuntimeErrorLine("005", "CompressTexts, rename DATA\\data.$$$ to DATA\\data.M"),
       [](Chorix& chorix, auto&) { fs::remove(chorix.root / "DATA/DATA.M"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chorix chorix({});
    FullDisk full;
    c.cause(chorix, full);
    FileMap before = chorix.Files();
    before.erase("filler");
    RunResult run = chorix.Upgrade("yy    ");
    if (c.report.empty()) {
      EXPECT_EQ(run.exit_code, 101);
      EXPECT_TRUE(run.out.starts_with("Runtime error 101 at CompressTexts, write DATA\\data.$$$ for partition M"))
          << run.out;
    } else {
      EXPECT_EQ(run.exit_code, std::stoi(c.report.substr(14, 3)));
      EXPECT_EQ(run.out, c.report);
    }
    FileMap after = WithoutChainRecord(chorix.Files());
    after.erase("filler");
    ExpectTextsIntact(before, after);
    auto folded_before = Fold(before), folded_after = Fold(after);
    for (const char* kind : {"songs", "data"})
      EXPECT_TRUE(SameBytes(folded_after.at(Key(kind, 'M')), folded_before.at(Key(kind, 'M')))) << kind;
    EXPECT_NE(folded_after.at(Key("data", 'F')), folded_before.at(Key("data", 'F'))) << "F, before M, is compressed";
    c.remove(chorix, full);
    RunResult rerun = chorix.Upgrade("yy    ");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    after = chorix.Files();
    after.erase("filler");
    if (c.report.empty()) {
      // M's own texts differ from the fixture's here: the rerun must give what an
      // uninterrupted run gives on this database.
      ExpectDatabase(before, after, {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
    } else {
      EXPECT_TRUE(SameFiles(after, reference.files));
    }
  }
}

// A failure in a names pass half-way through partition M (its group names cased, its
// album file read-only: from the start, so the first step's pass fails; or from the
// key wait after the first step, so the second's does) keeps every text; once the cause
// is gone, a second run takes the chain up at M and gives exactly the uninterrupted
// result.
TEST(UpgradeFailure, NamesPassStoppedInAMiddlePartitionThenRerun) {
  const Reference& reference = UninterruptedResult();
  const FileMap original = RecoveryFixture();
  for (bool second_pass : {false, true}) {
    SCOPED_TRACE(second_pass ? "second names pass" : "first names pass");
    Chorix chorix(original);
    const fs::path album = chorix.root / "DATA/album.M";
    FileMap at_the_pass = original;
    if (!second_pass) fs::permissions(album, fs::perms::owner_read);
    {
      Session session(chorix);
      session.Press("yy");
      if (second_pass) {
        session.WaitForScreens(3);
        at_the_pass = WithoutChainRecord(chorix.Files());
        fs::permissions(album, fs::perms::owner_read);
        session.Press(" ");
      }
      EXPECT_EQ(session.WaitForEnd(), 5);
    }
    FileMap after = WithoutChainRecord(chorix.Files());
    ExpectTextsIntact(original, after);
    EXPECT_NE(after.at("DATA/index.M"), at_the_pass.at("DATA/index.M")) << "M's group names are cased";
    EXPECT_EQ(after.at("DATA/album.M"), at_the_pass.at("DATA/album.M"));
    fs::permissions(album, fs::perms::owner_all);
    RunResult rerun = chorix.Upgrade("yy    ");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_TRUE(SameFiles(chorix.Files(), reference.files));
  }
}

// A partition whose every old text happens to read as a compressed stream (F8 20, "\xF8 ",
// decodes as "b") is compressed like any other after a failure stopped the pass there:
// whether a partition is compressed is the chain record's to say, not its texts'.
TEST(UpgradeFailure, RawTextsThatReadAsStreamsAreCompressedOnTheRerun) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition c{{Name(0).raw}, {Name(1).raw}, {}};
  for (int song = 0; song < 3; ++song) c.songs.push_back({Name(2).raw, "\xF8\x20"});
  AddOldPartition(files, 'C', c);
  ASSERT_EQ(Decoded("\xF8\x20"), "b") << "the texts must read as streams";
  Chorix chorix(files);
  fs::permissions(chorix.root / "DATA/data.C", fs::perms::owner_read);
  ASSERT_EQ(chorix.Upgrade("yy    ").out, RuntimeErrorLine("005", "CompressTexts, delete DATA\\data.C"));
  fs::permissions(chorix.root / "DATA/data.C", fs::perms::owner_all);
  RunResult rerun = chorix.Upgrade("yy    ");
  EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// A FIFO, a device or a directory where a file of the database should be is refused at
// its open (access denied), never waited on: the program would hold its interrupts while
// it waited, and only a kill would end it.
TEST(UpgradeFailure, FilesThatAreNoRegularFilesAreRefused) {
  struct Case {
    std::string version;
    std::string file;
    std::string report;
  };
  const Case cases[] = {
      {std::string(kBeta), "DATA/data.A", RuntimeErrorLine("005", "CompressTexts, open DATA\\data.A")},
      {std::string(kBeta), "DATA/songs.A", RuntimeErrorLine("005", "CompressTexts, open DATA\\songs.A")},
      {"Chorix v1.0", "DATA/album.A", RuntimeErrorLine("005", "RecaseNames, open DATA\\album.A")},
      {"Chorix v1.2", "DATA/album.T", RuntimeErrorLine("005", "Upgrade12To13, open DATA\\album.t")},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"fifo", "directory"}) {
      SCOPED_TRACE(c.file + " a " + kind);
      FileMap files = Fixture(c.version + "\r\n");
      files.erase(c.file);
      Chorix chorix(files);
      const fs::path path = chorix.root / c.file;
      if (std::string_view(kind) == "fifo")
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      else
        fs::create_directory(path);
      RunResult run = chorix.Upgrade("yy    ");
      EXPECT_EQ(run.exit_code, 5);
      EXPECT_EQ(run.out, c.report);
      EXPECT_FALSE(fs::exists(chorix.root / "DATA/data.$$$"));
    }
  }
}

// Without a database directory (none, or a file in its place) a run fails where the
// first step first looks into DATA, after its first lines, as it always did: the chain
// record, created just before the first change, is never tried for, and nothing is made.
TEST(UpgradeFailure, NoDatabaseDirectory) {
  struct Case {
    std::string version;
    std::string report;
    std::size_t screens;
    std::string version_after;
  };
  const Case cases[] = {
      {std::string(kBeta), RuntimeErrorLine("003", "CompressTexts, open DATA\\index.@"), 3, std::string(kBeta)},
      {"Chorix v1.0", RuntimeErrorLine("003", "RecaseNames, open DATA\\index.@"), 3, "Chorix v1.0"},
      {"Chorix v1.1", RuntimeErrorLine("003", "Upgrade12To13, open DATA\\album.t"), 4, "Chorix v1.3"},
      {"Chorix v1.2", RuntimeErrorLine("003", "Upgrade12To13, open DATA\\album.t"), 3, "Chorix v1.2"},
  };
  for (const auto& c : cases) {
    for (bool data_is_a_file : {false, true}) {
      SCOPED_TRACE(c.version + (data_is_a_file ? ", DATA a file" : ", no DATA"));
      FileMap files;
      files["version"] = c.version + "\r\n";
      if (data_is_a_file) files["DATA"] = "not a directory";
      Chorix chorix(files);
      RunResult run = chorix.Upgrade("yy    ");
      EXPECT_EQ(run.exit_code, 3);
      EXPECT_EQ(run.out, c.report);
      EXPECT_EQ(chorix.Screens().size(), c.screens);
      FileMap want = files;
      want["version"] = c.version_after + "\r\n";
      EXPECT_TRUE(SameFiles(chorix.Files(), want));
    }
  }
}

// One run at a time: while an upgrade holds the database (here waiting at its first key
// wait, deep in its chain), a second one says so on its screen and on standard error,
// ends with 1 and changes nothing; the first then ends as if alone. A reader's shared lock
// (chorixdb's) keeps an upgrade out the same way.
TEST(UpgradeConcurrency, ASecondRunIsRefusedAndTouchesNothing) {
  const FileMap original = Fixture(std::string(kBeta) + "\r\n");
  Chorix chorix(original);
  Session first(chorix);
  first.Press("yy");
  first.WaitForScreens(3);
  const FileMap during = chorix.Files();
  Chorix second_log(original);  // only its screen log is used
  RunOptions options;
  options.cwd = chorix.root;
  options.input = "yy    ";
  options.env = {{"CHORIX_SCREEN_LOG", second_log.log.string()}};
  RunResult second = testutil::Run({(BinDir() / "upgrade").string()}, options);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err,
            "DATA in " + fs::canonical(chorix.root).string() + " is in use by another upgrade or by chorixdb: nothing changed\n");
  auto screens = second_log.Screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.back().rows[7], "DATA\\ is in use by another upgrade or by chorixdb: nothing was changed.");
  EXPECT_TRUE(SameFiles(chorix.Files(), during));
  first.Press("    ");
  EXPECT_EQ(first.Finish(), 0);
  ExpectDatabase(original, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});

  Chorix read(original);
  RunOptions reader;
  reader.cwd = read.root;
  const std::string upgrade = "printf 'yy    ' | " + (BinDir() / "upgrade").string();
  RunResult held = testutil::Run({"flock", "--shared", "--close", "DATA", "sh", "-c", upgrade}, reader);
  EXPECT_EQ(held.exit_code, 1) << held.out;
  EXPECT_TRUE(SameFiles(read.Files(), original));
}

// ---------------------------------------------------------------------------------
// The bundled sample

TEST(UpgradeSample, SampleDatabaseUpgradesToCurrent) {
  TempDir temp;
  fs::path root = temp / "chorix";
  RunResult made = testutil::Run({(BinDir() / "make_sample_database").string(), root.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  FileMap before = ReadFiles(root);
  ASSERT_EQ(before.at("version"), std::string(kBeta) + "\r\n");
  RunOptions options;
  options.cwd = root;
  options.input = "yy    ";
  RunResult run = testutil::Run({(BinDir() / "upgrade").string()}, options);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ExpectDatabase(before, ReadFiles(root),
                 {.compressed = true,
                  .rename =
                      [](const std::string& raw) {
                        String255 name(raw);
                        FixCase(name);
                        return name.str();
                      },
                  .marker = Marker::kLastAlbumTail});
}

}  // namespace
}  // namespace testutil
