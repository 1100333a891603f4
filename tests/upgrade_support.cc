/*
 * Builds old-layout databases as maps from path to bytes, runs the upgrade program on a copy in a
 * temporary directory, and works out what the result must be from the files it began with. A
 * fixture goes to disk through Chorix; the program then runs either to its end with its keys given
 * at once, or under Session, which feeds keys through a pipe while a test looks on. ExpectDatabase
 * turns the files from before into the wanted ones and compares them with those after. The names
 * table ties both ends together: fixtures store its raw names, and FixtureRule looks up what each
 * must become.
 */
#include "tests/upgrade_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <utility>

#include "compressor/lzw_decoder.h"

using compressor::DecodeResult;
using compressor::DecompressEntry;
using compressor::DescribeDecodeError;

// POSIX leaves the declaration of environ to the program; Session copies it for the child.
extern char** environ;

namespace testutil::upgrade {
namespace {

// The literal is split because a hex escape takes in every hex digit that follows: unsplit, \xFF
// would swallow the "De" of "Deleted". The whole is 11 characters, the length byte that
// ExpectDatabase puts before it.
constexpr std::string_view kMarker = "\xFE\xFF"
                                     "Deleted"
                                     "\xFF\xFE";

// Filler that repeats only after 256 bytes, since the step 31 is odd, so a shifted or lost byte
// shows in a comparison.
std::string Pattern(std::size_t bytes, char seed) {
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) s += static_cast<char>(seed + 31 * i);
  return s;
}

// Moves the map node, so the bytes go along uncopied. The new name must be free: insert would
// otherwise leave the map as it is, and the extracted file would be gone.
void RenameKey(FileMap& files, const std::string& from, const std::string& to) {
  auto node = files.extract(from);
  ASSERT_FALSE(node.empty()) << from;
  node.key() = to;
  files.insert(std::move(node));
}

}  // namespace

// The fixtures pick names by position, so inserting or reordering rows changes what they hold. Raw
// names must be unique, as FixtureRule takes the first match, and the last row must stay the one
// too long for a group name, because RecoveryFixture leaves it out of the groups by its position.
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

// Looks names up rather than computing them, so the tests don't repeat the upgrader's own recasing
// logic. The match is on the name as read back from a record; a raw name cut short by its field
// would not be found.
NameRule FixtureRule(std::string NameCase::*column) {
  return [column](const std::string& raw) {
    for (const auto& name : Names())
      if (name.raw == raw) return name.*column;
    // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
    // and the raw name goes on into the comparison.
    ADD_FAILURE() << "name not in the table: " << raw;
    return raw;
  };
}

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
  // ExpectDatabase folds the names on both sides, so it accepts whichever case the files end up
  // with.
  RenameKey(files, "DATA/index.B", "DATA/INDEX.b");
  RenameKey(files, "DATA/album.B", "DATA/Album.B");
  RenameKey(files, "DATA/songs.B", "DATA/SONGS.b");
  RenameKey(files, "DATA/data.B", "DATA/Data.b");
  // Song records that point at their entries out of order, two at the same entry, and an
  // entry that no record points at.
  {
    std::string first = SongText(5, 700), orphan = SongText(6, 300), last = SongText(7, 900);
    std::string data = MakeEntry(first) + MakeEntry(orphan) + MakeEntry(last);
    // The offset of the third entry is the size of the two before it.
    std::uint32_t last_at = static_cast<std::uint32_t>(MakeEntry(first).size() + MakeEntry(orphan).size());
    std::string songs;
    // The first record points at the last entry, the other two at the first. Compression must
    // therefore give three entries, in the order last, first, first: the shared text is written
    // twice and the orphan disappears.
    for (std::uint32_t at : {last_at, 0u, 0u}) {
      // The size of songs so far gives the number of the record being built, so the three records
      // take names 0, 1 and 2.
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
  // Albums, songs and data of E stay in place, so a pass that went by those files instead of the
  // index would change them and be caught.
  files["DATA/index.E"].clear();
  files["DATA/index.F"] = Pattern(20, 'f');
  // Partition T: two whole album records and 42 bytes more.
  AddOldPartition(files, 'T',
                  {{Name(4).raw, Name(5).raw},
                   {Name(6).raw, Name(8).raw},
                   {{Name(10).raw, SongText(9, 1200)}, {Name(11).raw, SongText(10, 2500)}}});
  // The upgrade must drop these 42 bytes before it appends the marker, or the marker would not
  // start on a record boundary.
  files["DATA/album.T"] += Pattern(42, 't');
  // The last partition with records: its last album record gives the marker its tail.
  AddOldPartition(files, 'Z', {{Name(0).raw}, {Name(13).raw, Name(4).raw}, {{Name(1).raw, SongText(11, 100)}}});
  // ExpectDatabase takes the index of every partition with at(), which throws if one is missing,
  // so even unused partitions need their file.
  AddEmptyIndexes(files);
  return files;
}

FileMap RecoveryFixture() {
  FileMap files;
  files["version"] = std::string(kBeta) + "\r\n";
  // The seed shifts the names and texts from one partition to the next. With 14 names, '@' at seed
  // 100 has groups 9, 10, 11 (100 % 13 = 9) and albums 2, 4, 6, 8 (100 % 14 = 2).
  std::uint32_t seed = 100;
  for (char partition : std::string_view("@ACFHKMPQTWZ")) {
    OldPartition content;
    // Group names from the table but the last, which is too long for an index record.
    for (std::size_t i = 0; i < 3; ++i) content.groups.push_back(Name((seed + i) % (Names().size() - 1)).raw);
    for (std::size_t i = 0; i < 4; ++i) content.albums.push_back(Name((seed + 2 * i) % Names().size()).raw);
    // The text sizes run from 1000 to 6723 bytes, about 232,000 per partition and 2.78 million
    // over the twelve.
    for (std::size_t i = 0; i < 60; ++i)
      content.songs.push_back({Name((seed + 3 * i) % Names().size()).raw, SongText(seed + static_cast<std::uint32_t>(i), 1000 + 97 * i)});
    AddOldPartition(files, partition, content);
    ++seed;
  }
  AddEmptyIndexes(files);
  return files;
}

testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // If one string is the start of the other, the offset reported is the shorter size: 10 against
  // 12 bytes gives byte 10.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                     << ", first difference at byte " << at;
}

// Names are compared exactly, case included, unlike in ExpectDatabase. The first pass finds
// missing and changed files, the second the extra ones.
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
  // The parameter is unsigned char because tolower is undefined for the negative values that a
  // plain char may give for bytes from 0x80 up.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::map<std::string, std::string> Fold(const FileMap& files) {
  std::map<std::string, std::string> folded;
  for (const auto& [name, bytes] : files) {
    std::string key = Lower(name);
    // On a clash emplace keeps the first file and the test fails, but the comparison still goes
    // on.
    EXPECT_TRUE(folded.emplace(key, bytes).second) << "two files named " << key;
  }
  return folded;
}

// Must give the same form as Fold does, since it is used to look up folded maps. '@' has no lower
// case and stays.
std::string Key(std::string_view kind, char partition) {
  return "data/" + std::string(kind) + "." + static_cast<char>(std::tolower(static_cast<unsigned char>(partition)));
}

namespace {

std::string StoredName(std::string_view record, std::size_t name_max) {
  // The length byte is read as unsigned and capped, so a value above the field's size yields the
  // full field and no bytes of the next one.
  std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[0]), name_max);
  return std::string(record.substr(1, length));
}

// The whole records of a record file renamed by rule; the length byte and the
// characters change, every other byte stays.
std::string Renamed(std::string file, std::size_t record_size, std::size_t name_max, const NameRule& rule) {
  // Stops at the last whole record, so an incomplete one at the end is carried over unchanged.
  for (std::size_t at = 0; at + record_size <= file.size(); at += record_size) {
    std::string name = rule(StoredName(std::string_view(file).substr(at, record_size), name_max));
    // The cap keeps the name within its field, so no record changes size and the offsets of later
    // ones hold.
    name.resize(std::min(name.size(), name_max));
    file[at] = static_cast<char>(name.size());
    // Overwrites just as many characters as the new name has. When "  the BLUE band  " (17)
    // becomes "The Blue Band" (13), the old "nd  " stays behind the name, and the upgraded file
    // must still hold it.
    file.replace(at + 1, name.size(), name);
  }
  return file;
}

}  // namespace

std::string Decoded(std::string_view payload) {
  DecodeResult result = DecompressEntry({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  EXPECT_TRUE(result.ok()) << DescribeDecodeError(result.error) << " at code " << result.code_number;
  return result.text;
}

// An entry is a four-byte little-endian length followed by that many bytes; in old data those
// bytes are the plain text.
std::string OldText(const std::string& data, std::uint32_t at) {
  std::uint32_t length = GetLe32(data, at);
  return data.substr(at + 4, length);
}

namespace {

// The new data file of a compressed partition: one entry per song record, back to back
// from offset 0, each record pointing at its own, each decoding to the text that the
// record's old entry held. Sets the expected DataOffset of every record into songs.
void ExpectCompressed(char partition, const std::string& old_songs, const std::string& old_data,
                      const std::string& new_data, std::string& songs) {
  // Where the next entry must start. It moves on by 4 plus the payload length, so a gap or an
  // entry out of record order breaks the check that follows.
  std::size_t offset = 0;
  for (std::size_t at = 0; at + kSongRecordSize <= old_songs.size(); at += kSongRecordSize) {
    std::size_t record = at / kSongRecordSize;
    SCOPED_TRACE(std::string("partition ") + partition + " record " + std::to_string(record));
    // Both bounds must be checked before the bytes are read. ASSERT leaves only this function, so
    // the caller goes on with songs partly updated.
    ASSERT_LE(offset + 4, new_data.size());
    std::uint32_t length = GetLe32(new_data, offset);
    ASSERT_LE(offset + 4 + length, new_data.size());
    // The text is found through the old offset in old_songs, which is why the caller passes the
    // old file apart from songs, where offsets are being replaced.
    std::string text = OldText(old_data, GetLe32(old_songs, at + kDataOffsetAt));
    EXPECT_TRUE(SameBytes(Decoded(std::string_view(new_data).substr(offset + 4, length)), text));
    PutLe32(songs, at + kDataOffsetAt, static_cast<std::uint32_t>(offset));
    offset += 4 + length;
  }
  // Bytes left over, such as an entry no record points at, fail here.
  EXPECT_EQ(offset, new_data.size()) << "partition " << partition << ": entries must fill the data file exactly";
}

}  // namespace

// Starts from the old files and applies each expected change in turn: version, names, compression,
// marker. The names come first because the compressed offsets go into the renamed songs and the
// marker may take its tail from a renamed album.
void ExpectDatabase(const FileMap& before_files, const FileMap& after_files, const Expected& expected) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  auto want = before;
  want["version"] = std::string(kFinalVersionFile);
  std::string last_album;
  for (char partition : kPartitionChars) {
    // Without one whole index record a partition must come through byte for byte, so its wanted
    // files stay as they were.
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
    // Each pass replaces the last, so after the loop this is the last whole album record of the
    // last partition that has an index record. Such a partition needs at least one whole album
    // record.
    last_album = album.substr((album.size() / kAlbumRecordSize - 1) * kAlbumRecordSize, kAlbumRecordSize);
    if (expected.compressed) {
      ASSERT_TRUE(after.count(Key("data", partition))) << partition;
      ExpectCompressed(partition, before.at(Key("songs", partition)), before.at(Key("data", partition)),
                       after.at(Key("data", partition)), want[Key("songs", partition)]);
      // The compressed bytes are not predicted: ExpectCompressed has checked them by decoding, so
      // the file itself becomes the wanted one and passes the final comparison.
      want[Key("data", partition)] = after.at(Key("data", partition));
    }
  }
  if (expected.marker != Marker::kNone) {
    std::string marker = std::string(1, '\x0B') + std::string(kMarker);
    // The length byte and 11 characters take up 12 bytes. The rest is either 67 zeros, 79 bytes in
    // all, or what the last album record holds from byte 12 on, as if the marker had been written
    // over its name.
    marker += expected.marker == Marker::kZeroTail ? std::string(67, '\0') : last_album.substr(12);
    std::string& album_t = want.at(Key("album", 'T'));
    // Integer division cuts off an incomplete record, such as the 42 bytes in Fixture, before the
    // marker goes on.
    album_t.resize(album_t.size() / kAlbumRecordSize * kAlbumRecordSize);
    album_t += marker;
  }
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(after.count(name)) << name << " is missing";
    EXPECT_TRUE(SameBytes(after.at(name), bytes)) << name;
  }
  for (const auto& [name, bytes] : after) EXPECT_TRUE(want.count(name)) << name << " should not be there";
}

namespace {

// The banner: "Chorix v1.3" and the credit on one 54-character line, as many '~' below.
void ExpectBanner(const Snapshot& s) {
  EXPECT_EQ(s.rows[0].size(), 54u) << s.rows[0];
  EXPECT_TRUE(s.rows[0].starts_with("Chorix v1.3")) << s.rows[0];
  EXPECT_EQ(s.rows[1], std::string(54, '~'));
  EXPECT_EQ(s.rows[2], "");
}

// Must stand above the step screens: objects in one source file are initialized in order of
// definition, and those screens copy it.
const std::string kTilde36(36, '~');

}  // namespace

void ExpectScreen(const Snapshot& s, const std::vector<std::string>& rows, int column, int row) {
  SCOPED_TRACE(ToString(s));
  ExpectBanner(s);
  // The banner fills rows[0] to rows[2], so rows[3] is screen row 4, and the loop covers rows 4 to
  // 25. Rows beyond the list must be empty, which catches text left from an earlier screen.
  for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(s.rows[3 + i], i < rows.size() ? rows[i] : "") << "row " << 4 + i;
  EXPECT_EQ(s.column, column);
  EXPECT_EQ(s.row, row);
}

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

void ExpectStepScreen(const Snapshot& s, const std::vector<std::string>& rows) {
  EXPECT_EQ(s.event, "key");
  // The prompt has 21 characters, so the cursor is at column 22. Three banner rows come first: the
  // 11 rows of k12To13Screen put it on row 14.
  ExpectScreen(s, rows, 22, static_cast<int>(rows.size()) + 3);
}

// The log lies beside root, not in it, so Files() does not return it as part of the database.
Chorix::Chorix(const FileMap& files) {
  fs::create_directories(root);
  WriteFiles(root, files);
}

FileMap Chorix::Files() const { return ReadFiles(root); }

RunResult Chorix::Upgrade(std::string keys) const {
  RunOptions options;
  options.cwd = root;
  options.input = std::move(keys);
  options.env = {{"CHORIX_SCREEN_LOG", log.string()}};
  return Run({(BinDir() / "upgrade").string()}, options);
}

std::vector<Snapshot> Chorix::Screens() const { return KeyAndExitSnapshots(ReadScreenLog(log)); }

std::vector<Snapshot> Chorix::ScreensSoFar() const {
  try {
    return Screens();
  } catch (const std::exception&) {
    // A log that can't be read yet counts as no screens, so WaitForScreens just tries again.
    return {};
  }
}

FileMap WithoutChainRecord(FileMap files) {
  EXPECT_EQ(files.erase(std::string(kChainRecord)), 1u) << "the chain record is missing";
  return files;
}

std::string RuntimeErrorLine(std::string_view code, std::string_view location) {
  return "Runtime error " + std::string(code) + " at " + std::string(location) + ".\r\n";
}

// Keeps a reference to chorix, which must outlive the session.
Session::Session(const Chorix& chorix) : chorix_(chorix) {
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // If the child kept its copy of the write end, it would never see the end of its input after the
  // test closes the keys.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, chorix.root.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own has no controlling terminal, so the child can't be reached by the
  // terminal's signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string program = (BinDir() / "upgrade").string();
  std::string log_env = "CHORIX_SCREEN_LOG=" + chorix_.log.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The environment and argument arrays hold pointers into these strings, which must stay
  // unchanged until posix_spawn returns.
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

Session::~Session() {
  // The keys are closed first, so a program waiting for one sees the end of input and the wait
  // below can return. Finish and WaitForEnd set pid_ to -1, which skips the second wait.
  if (keys_ >= 0) close(keys_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

// Polls the log every 20 ms for up to 60 seconds; the result may hold more than count screens.
std::vector<Snapshot> Session::WaitForScreens(std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto screens = chorix_.ScreensSoFar();
    if (screens.size() >= count) return screens;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the program did not reach its key wait");
}

void Session::Press(std::string_view keys) {
  if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) throw std::runtime_error("write");
}

// Keys already written stay readable after the close, so Press followed by Finish loses none. A
// program ended by a signal gives 128 plus its number, such as 137 for SIGKILL. Call it once,
// while the program has not been waited for.
int Session::Finish() {
  close(keys_);
  keys_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Valid only before Finish or WaitForEnd: they set pid_ to -1, which kill takes as every process
// it may signal.
void Session::Signal(int signal) const { kill(pid_, signal); }

int Session::WaitForEnd() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // WNOHANG gives 0 while the program runs, so the loop can keep an eye on the deadline instead of
  // blocking.
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // The killed program must still be waited for, or it would remain as a zombie.
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const Reference& UninterruptedResult() {
  // The initializer of a static local runs once, so tests in one process share a single full run.
  static const Reference reference = [] {
    Chorix chorix(RecoveryFixture());
    auto start = std::chrono::steady_clock::now();
    Session session(chorix);
    // Two answers, then one key for each of the four steps from beta to 1.3.
    session.Press("yy    ");
    EXPECT_EQ(session.Finish(), 0);
    // The members are initialized in order, so the time also includes reading the files back,
    // besides starting the program.
    Reference result{chorix.Files(), std::chrono::steady_clock::now() - start};
    ExpectDatabase(RecoveryFixture(), result.files,
                   {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
    return result;
  }();
  return reference;
}

}  // namespace testutil::upgrade
