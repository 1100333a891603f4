// End-to-end tests of the built `chorixdb`: databases of the old and the current layout
// are made in temporary directories, damaged by hand where a test needs it, and the
// program's output, exit status and files are checked; the database itself must come
// out of every command byte for byte and time for time as it went in.
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/database_builder.h"
#include "tests/test_util.h"

namespace testutil {
namespace {

constexpr std::string_view kBeta = "Chorix \xE1\xE4\xE2\xE0";

// Partition A holds code page 437 letters in its names and texts (ß E1h, é 82h); B's
// files and the DATA directory are named in other cases than the programs form them; E's
// index holds no group.
FileMap BetaDatabase() {
  FileMap files;
  files["version"] = std::string(kBeta) + "\r\n";
  AddOldPartition(files, 'A',
                  {{"the blue band"},
                   {"live at home"},
                   {{"stra\xE1" "e", "Stra\xE1" "e caf\x82\r\nla la la\r\n"},
                    {"SECOND SONG", SongText(1, 3000)},
                    {"empty", ""}}});
  AddOldPartition(files, 'B', {{"GROUP B"}, {"album b"}, {{"one", SongText(2, 64000)}, {"two", SongText(3, 9000)}}});
  AddOldPartition(files, 'T', {{"t group"}, {"t album"}, {{"t song", SongText(4, 500)}}});
  // An index without a group: the upgrade passes the partition over, texts and all.
  AddOldPartition(files, 'E', {{}, {"e album"}, {{"e song", "raw text"}}});
  AddEmptyIndexes(files);
  FileMap renamed;
  for (auto& [name, bytes] : files) {
    std::string host = name;
    if (host == "DATA/songs.B") host = "DATA/SONGS.b";
    if (host == "DATA/data.B") host = "DATA/Data.B";
    if (host.starts_with("DATA/")) host = "data/" + host.substr(5);
    renamed[host] = bytes;
  }
  return renamed;
}

// The same texts in the current layout, as version 1.3 holds them.
FileMap CurrentDatabase() {
  FileMap files;
  files["version"] = "Chorix v1.3\r\n";
  AddOldPartition(files, 'A',
                  {{"The Blue Band"},
                   {"Live At Home"},
                   {{"Stra\xE1" "e", "Stra\xE1" "e caf\x82\r\nla la la\r\n"},
                    {"Second Song", SongText(1, 3000)},
                    {"Third", SongText(5, 2000)}}});
  AddOldPartition(files, 'C', {{"C"}, {"C"}, {{"c one", SongText(6, 700)}, {"c two", SongText(7, 800)}}});
  CompressPartition(files, 'A');
  CompressPartition(files, 'C');
  AddEmptyIndexes(files);
  return files;
}

RunResult Chorixdb(std::vector<std::string> args, const fs::path& cwd = {}) {
  args.insert(args.begin(), (BinDir() / "chorixdb").string());
  RunOptions options;
  options.cwd = cwd;
  return Run(args, options);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line that holds part.
bool HasLine(const std::string& text, std::string_view part) {
  for (const std::string& line : Lines(text))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string LastLine(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// Every file under root with its bytes and its modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> Snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
    std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    files[fs::relative(entry.path(), root).string()] = {entry.is_regular_file() ? ReadFile(entry.path()) : "", mtime};
  }
  return files;
}

struct Db {
  TempDir temp;
  fs::path root = temp / "chorix";
  explicit Db(const FileMap& files) {
    fs::create_directories(root);
    WriteFiles(root, files);
  }
};

// util-linux flock holding dir locked (mode "-x" or "-s") for its life: it waits until
// the lock is held, and at the end ends flock and the command that inherited the lock,
// and waits until the lock is free again.
class LockHolder {
 public:
  LockHolder(const fs::path& dir, const std::string& mode)
      : dir_(dir), process_({"flock", mode, dir.string(), "sleep", "60"}) {
    EXPECT_TRUE(WaitUntil(true)) << "flock " << mode << " " << dir;
  }
  ~LockHolder() {
    EndSessionProcesses(process_.pid());
    EXPECT_TRUE(WaitUntil(false)) << "the lock on " << dir_ << " outlived its holders";
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  // Waits until another process holds a lock of either kind on the directory (held) or
  // none does: true, or false after 10 s.
  bool WaitUntil(bool held) const;
  fs::path dir_;
  ChildProcess process_;
};

bool LockHolder::WaitUntil(bool held) const {
  for (int tries = 0; tries < 1000; ++tries) {
    int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (locked == held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// ---------------------------------------------------------------------------------

// A beta database and the same after `upgrade`: both check clean, and compare finds
// every text the same and every name that the upgrade re-capitalised.
TEST(Chorixdb, BetaAndUpgradedCheckCleanAndCompareTheSame) {
  Db beta(BetaDatabase());
  Db upgraded(BetaDatabase());
  RunOptions options;
  options.cwd = upgraded.root;
  options.input = "yy    ";
  ASSERT_EQ(testutil::Run({(BinDir() / "upgrade").string()}, options).exit_code, 0);

  RunResult old_check = Chorixdb({"check", beta.root.string()});
  EXPECT_EQ(old_check.exit_code, 0) << old_check.out;
  EXPECT_TRUE(HasLine(old_check.out, "version: \"Chorix ßΣΓα\" (43 68 6F 72 69 78 20 E1 E4 E2 E0), version beta"))
      << old_check.out;
  EXPECT_EQ(LastLine(old_check.out),
            "summary: 27 partitions, 3 in use: 3 groups, 3 albums, 6 songs; texts 76523 bytes stored, "
            "76523 bytes decoded; no faults");
  RunResult new_check = Chorixdb({"check"}, upgraded.root);
  EXPECT_EQ(new_check.exit_code, 0) << new_check.out;
  EXPECT_TRUE(HasLine(new_check.out, "version: \"Chorix v1.3\"")) << new_check.out;
  EXPECT_TRUE(LastLine(new_check.out).ends_with("76523 bytes decoded; no faults")) << new_check.out;
  EXPECT_TRUE(HasLine(new_check.out, "note E: DATA\\index.E holds no group, so its other files are passed over"))
      << new_check.out;
  EXPECT_EQ(new_check.err, "");

  RunResult compare = Chorixdb({"compare", beta.root.string(), upgraded.root.string()});
  EXPECT_EQ(compare.exit_code, 0) << compare.out;
  for (const char* line : {"A group 0 name: \"the blue band\" → \"The Blue Band\"",
                           "A:1 name: \"SECOND SONG\" → \"Second Song\"", "A:0 name: \"straße\" → \"Straße\"",
                           "B group 0 name: \"GROUP B\" → \"Group B\"",
                           "T album 1 only in NEW: the deletion marker that flags the partition for a rebuild"})
    EXPECT_TRUE(HasLine(compare.out, line)) << line << "\n" << compare.out;
  EXPECT_EQ(LastLine(compare.out), "summary: 6 songs in both; 0 texts differ, 0 songs only in OLD, 0 only in NEW; 12 names differ");
  RunResult texts = Chorixdb({"compare", "--texts-only", beta.root.string(), upgraded.root.string()});
  EXPECT_EQ(texts.exit_code, 0);
  EXPECT_EQ(texts.out, "summary: 6 songs in both; 0 texts differ, 0 songs only in OLD, 0 only in NEW\n");

  // For scripts: nothing to say when all is well, or the summary alone as JSON.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", "--quiet", upgraded.root.string()},
           {"check", "--json", "--quiet", upgraded.root.string()},
           {"compare", "--quiet", beta.root.string(), upgraded.root.string()}}) {
    RunResult quiet = Chorixdb(args);
    EXPECT_EQ(quiet.exit_code, 0) << args[0];
    EXPECT_EQ(quiet.out + quiet.err, "") << args[0];
  }
  RunResult json = Chorixdb({"check", "--json", upgraded.root.string()});
  EXPECT_EQ(json.exit_code, 0);
  const std::string summary = LastLine(new_check.out);  // "...; texts N bytes stored, ..."
  const std::size_t at = summary.find("; texts ") + 8;
  const std::string stored = summary.substr(at, summary.find(' ', at) - at);
  EXPECT_EQ(json.out,
            "{\"type\":\"summary\",\"version\":\"1.3\",\"partitions\":27,\"in_use\":3,\"groups\":3,\"albums\":4,"
            "\"songs\":6,\"stored_bytes\":" + stored +
                ",\"decoded_bytes\":76523,\"all_read\":true,\"faults\":0}\n");
}

// A text that differs and a song that one copy lacks are differences (status 1).
TEST(Chorixdb, CompareReportsLostAndChangedTexts) {
  FileMap files = CurrentDatabase();
  Db old_db(files);
  std::string& songs = files.at("DATA/songs.A");
  songs.resize(2 * kSongRecordSize);  // song 2 lost
  std::string& data = files.at("DATA/data.A");
  std::string first = MakeEntry(CompressedPayload("Stra\xE1" "e caf\x82\r\nla la LA\r\n"));
  std::uint32_t old_first = 4 + GetLe32(data, 0);
  data = first + data.substr(old_first);
  PutLe32(songs, kSongRecordSize + kDataOffsetAt, GetLe32(songs, kSongRecordSize + kDataOffsetAt) + static_cast<std::uint32_t>(first.size()) - old_first);
  Db new_db(files);
  RunResult compare = Chorixdb({"compare", "--texts-only", old_db.root.string(), new_db.root.string()});
  EXPECT_EQ(compare.exit_code, 1) << compare.out << compare.err;
  EXPECT_TRUE(HasLine(compare.out, "A:0 text differs: 23 bytes in OLD, 23 in NEW, first difference at byte 19")) << compare.out;
  EXPECT_TRUE(HasLine(compare.out, "A:2 only in OLD: \"Third\"")) << compare.out;
  EXPECT_EQ(LastLine(compare.out), "summary: 4 songs in both; 1 text differs, 1 song only in OLD, 0 only in NEW");
  RunResult quiet = Chorixdb({"compare", "--quiet", old_db.root.string(), new_db.root.string()});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.out, compare.out.substr(0, compare.out.rfind("summary: ")));
}

// Each kind of damage, made by hand in a copy, is reported with its partition and record
// (or the bytes it concerns), and ends the check with status 1. --quiet gives the fault
// lines alone; --json the same faults as objects that jq reads, then the summary.
TEST(Chorixdb, CheckReportsEveryDamage) {
  struct Case {
    std::string name;
    std::function<void(FileMap&)> damage;
    std::vector<std::string> lines;  // parts of fault lines
    int faults;
    bool beta = false;  // damage the beta database instead of the current one
  };
  auto offset_of = [](const FileMap& files, const char* songs, std::size_t record) {
    return GetLe32(files.at(songs), record * kSongRecordSize + kDataOffsetAt);
  };
  auto set_offset = [](FileMap& files, const char* songs, std::size_t record, std::uint32_t offset) {
    PutLe32(files.at(songs), record * kSongRecordSize + kDataOffsetAt, offset);
  };
  const Case cases[] = {
      {"record pointing past the file",
       [&](FileMap& f) { set_offset(f, "DATA/songs.C", 1, static_cast<std::uint32_t>(f.at("DATA/data.C").size() + 10)); },
       {"fault C song 1: DataOffset ", "fault C: bytes "},  // and song 1's entry is left without a record
       2},
      {"truncated payload",
       [](FileMap& f) { f.at("DATA/data.A").resize(f.at("DATA/data.A").size() - 3); },
       {"fault A song 2: the entry at "},
       1},
      {"payload compressed twice",
       [&](FileMap& f) {
         std::string& data = f.at("DATA/data.C");
         std::uint32_t second = offset_of(f, "DATA/songs.C", 1);
         data = data.substr(0, second) + MakeEntry(CompressedPayload(data.substr(second + 4)));
       },
       {"fault C song 1: the entry decodes to a compressed stream again: compressed twice"},
       1},
      {"orphan entry",
       [](FileMap& f) { f.at("DATA/data.C") += MakeEntry(CompressedPayload("nobody's")); },
       {"fault C: bytes "},
       1},
      {"shared entry",
       [&](FileMap& f) { set_offset(f, "DATA/songs.A", 2, offset_of(f, "DATA/songs.A", 1)); },
       {"fault A song 2: shares its entry at ", "fault A: bytes "},
       2},
      {"overlapping entries",
       [&](FileMap& f) { set_offset(f, "DATA/songs.C", 1, offset_of(f, "DATA/songs.C", 1) - 2); },
       // The length field read two bytes early is garbage: the entry runs past the end.
       {"fault C song 1: the entry at ", "fault C song 1: its entry (bytes "},
       2},
      {"leftover data.$$$",
       [](FileMap& f) { f["DATA/data.$$$"] = MakeEntry(CompressedPayload("half")); },
       {"fault DATA: DATA\\data.$$$ (10 bytes) is left over"},
       1},
      {"another temporary file",
       [](FileMap& f) { f["DATA/songs.A$$"] = "x"; },
       {"fault DATA: DATA\\songs.A$$ (1 byte) is a temporary file left over"},
       1},
      {"incomplete record at the end",
       [](FileMap& f) { f.at("DATA/album.C") += "xyz"; },
       {"fault C: DATA\\album.C ends in 3 bytes that make no whole record of 79"},
       1},
      {"missing data file",
       [](FileMap& f) { f.erase("DATA/data.A"); },
       {"fault A: DATA\\data.A is missing, though DATA\\songs.A holds 3 songs"},
       1},
      {"unknown version",
       [](FileMap& f) { f["version"] = "Chorix v1.2 \r\n"; },
       {"fault version: the first line is no known version text"},
       1},
      {"name longer than its field",
       [](FileMap& f) { f.at("DATA/index.A")[0] = 33; },
       {"fault A group 0: name length 33 exceeds 32"},
       1},
      {"text over 64000 bytes before 1.0",
       [](FileMap& f) {
         f.at("data/data.A") += MakeEntry(std::string(64001, 'x'));
         std::string record = MakeRecord(kSongRecordSize, "long", 9);
         PutLe32(record, kDataOffsetAt, static_cast<std::uint32_t>(f.at("data/data.A").size() - 64005));
         f.at("data/songs.A") += record;
       },
       {"fault A song 3: the entry at "},
       1,
       true},
      // An upgrade that stopped in partition B, with partition A compressed already and the
      // version still the beta's.
      {"half-upgraded database",
       [](FileMap& f) {
         FileMap rest;
         for (auto& [name, bytes] : f) rest[name.starts_with("data/") ? "DATA/" + name.substr(5) : name] = bytes;
         f = rest;
         CompressPartition(f, 'A');
         // B's first two records rewritten to point into the new file, the rest not yet.
         std::string first = MakeEntry(CompressedPayload(SongText(2, 64000)));
         f["DATA/data.$$$"] = first + MakeEntry(CompressedPayload(SongText(3, 9000)));
         PutLe32(f.at("DATA/SONGS.b"), kDataOffsetAt, 0);
         PutLe32(f.at("DATA/SONGS.b"), kSongRecordSize + kDataOffsetAt, static_cast<std::uint32_t>(first.size()));
       },
       {"fault DATA: DATA\\data.$$$", "fault A: every song's entry is a compressed stream, though version beta",
        "fault B song 1: the entry at ", "; it is a sound entry of DATA\\data.$$$"},
       4,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileMap files = c.beta ? BetaDatabase() : CurrentDatabase();
    c.damage(files);
    Db db(files);
    RunResult check = Chorixdb({"check", db.root.string()});
    EXPECT_EQ(check.exit_code, 1) << check.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(check.out, line)) << line << "\n" << check.out;
    std::string count = std::to_string(c.faults) + (c.faults == 1 ? " fault" : " faults");
    EXPECT_TRUE(LastLine(check.out).ends_with(count)) << check.out;
    EXPECT_EQ(check.err, "");

    std::string fault_lines;
    for (const std::string& line : Lines(check.out))
      if (line.starts_with("fault ")) fault_lines += line + "\n";
    RunResult quiet = Chorixdb({"check", "--quiet", db.root.string()});
    EXPECT_EQ(quiet.exit_code, 1);
    EXPECT_EQ(quiet.out, fault_lines);
    RunResult json = Chorixdb({"check", "--json", db.root.string()});
    EXPECT_EQ(json.exit_code, 1);
    WriteFile(db.temp / "check.json", json.out);
    // Each object rebuilt as the text line it stands for; the summary's count last.
    RunResult read = testutil::Run(
        {"jq", "-r",
         R"jq(if .type == "fault" then "fault \(.place)\(if .kind then " \(.kind) \(.record)" else "" end): \(.message)")jq"
         R"jq( else "summary \(.faults)" end)jq",
         (db.temp / "check.json").string()});
    ASSERT_EQ(read.exit_code, 0) << read.err << json.out;
    EXPECT_EQ(read.out, fault_lines + "summary " + std::to_string(c.faults) + "\n");
  }
}

// The text of a song in UTF-8 with Linux line ends; --raw gives the stored payload.
TEST(Chorixdb, CatGivesUtf8OrTheStoredBytes) {
  FileMap files = CurrentDatabase();
  Db db(files);
  RunResult text = Chorixdb({"cat", "a:0", db.root.string()});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "Straße café\nla la la\n");
  RunResult raw = Chorixdb({"cat", "--raw", "A:0"}, db.root);
  EXPECT_EQ(raw.exit_code, 0);
  const std::string& data = files.at("DATA/data.A");
  EXPECT_EQ(raw.out, data.substr(4, GetLe32(data, 0)));
  Db beta(BetaDatabase());
  EXPECT_EQ(Chorixdb({"cat", "A:0", beta.root.string()}).out, "Straße café\nla la la\n");
}

// Hostile titles become file names inside OUTDIR, distinct; every file ends in one
// newline; songs.jsonl is valid JSON (read by Python) with the SHA-256 of each text and
// of each file as sha256sum gives them, and sha256sum -c accepts SHA256SUMS.
TEST(Chorixdb, ExportKeepsHostileTitlesInsideOutdir) {
  FileMap files;
  files["version"] = "Chorix v1.3\r\n";
  std::vector<OldSong> songs = {{"../x", "up\r\n"},         {"a/b", "slash"},      {std::string("c\x01\n\"d\0", 6), "ctl"},
                                {"same", "first\r\n"},      {"same", "second\r\n"}, {".hidden", "dot"},
                                {"Stra\xE1" "e", "\x82t\xE1"}};
  AddOldPartition(files, '@', {{"g"}, {"a"}, songs});
  CompressPartition(files, '@');
  AddEmptyIndexes(files);
  Db db(files);
  fs::path out = db.temp / "out";
  RunResult run = Chorixdb({"export", out.string(), db.root.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress without a terminal

  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), out));
  std::sort(written.begin(), written.end());
  std::vector<fs::path> expected = {"@/0000 .._x.txt", "@/0001 a_b.txt", "@/0002 c__\"d_.txt", "@/0003 same.txt",
                                    "@/0004 same.txt", "@/0005 .hidden.txt", "@/0006 Straße.txt", "songs.jsonl", "SHA256SUMS"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(ReadFile(out / "@/0004 same.txt"), "second\n");
  EXPECT_EQ(ReadFile(out / "@/0006 Straße.txt"), "étß\n");
  EXPECT_EQ(ReadFile(out / "@/0000 .._x.txt"), "up\n");
  RunOptions in_out;
  in_out.cwd = out;
  RunResult sums = testutil::Run({"sha256sum", "--strict", "-c", "SHA256SUMS"}, in_out);
  EXPECT_EQ(sums.exit_code, 0) << sums.out << sums.err;
  EXPECT_EQ(Lines(sums.out).size(), songs.size()) << sums.out;
  EXPECT_TRUE(HasLine(sums.out, "@/0002 c__\"d_.txt: OK")) << sums.out;

  TempDir scratch;
  WriteFile(scratch / "check.py",
            "import json, sys\n"
            "for line in open(sys.argv[1], encoding='utf-8'):\n"
            "    o = json.loads(line)\n"
            "    print(o['partition'], o['record'], o['file'], o['stored_bytes'], o['text_bytes'], o['sha256'],\n"
            "          o['file_sha256'], repr(o['title']))\n");
  RunResult parsed = testutil::Run({"python3", (scratch / "check.py").string(), (out / "songs.jsonl").string()});
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  std::vector<std::string> lines = Lines(parsed.out);
  ASSERT_EQ(lines.size(), songs.size());
  WriteFile(scratch / "text", songs[6].text);
  std::string sum = testutil::Run({"sha256sum", (scratch / "text").string()}).out.substr(0, 64);
  std::string file_sum = testutil::Run({"sha256sum", (out / "@/0006 Straße.txt").string()}).out.substr(0, 64);
  std::string payload = CompressedPayload(songs[6].text);
  EXPECT_EQ(lines[6], "@ 6 @/0006 Straße.txt " + std::to_string(payload.size()) + " 3 " + sum + " " + file_sum +
                          " 'Straße'");
  EXPECT_TRUE(lines[2].ends_with("'c☺◙\"d '")) << lines[2];

  // An OUTDIR that holds anything already is refused.
  RunResult again = Chorixdb({"export", out.string(), db.root.string()});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_TRUE(again.err.starts_with("chorixdb: ")) << again.err;
}

// Songs of every kind that the song formats meet, for their own readers: chord lines
// with bars, repeats and chords past the lyrics, labels and a chorus, tab blocks, lyrics
// that look like ChordPro markup, code page 437 letters, tabs, LF and CR LF line ends,
// a song without chords, and hostile titles.
FileMap SongFormatsDatabase() {
  FileMap files;
  files["version"] = "Chorix v1.3\r\n";
  std::vector<OldSong> songs = {
      {"Caf\x82 {live} [take 2] & <more>",
       "Intro:\r\n"
       "| G   D/F#  | Em7   C6/9 | x2\r\n"
       "\r\n"
       "[Verse 1]\r\n"
       "G        Bbsus4          F#m7b5\r\n"
       "Stra\xE1" "e, caf\x82 and na\x8Bve\r\n"
       "Am7\tC\r\n"
       "we're #1 [live] {x}\r\n"
       "\r\n"
       "Chorus:\r\n"
       "N.C.      Cmaj7/B\r\n"
       "Oh yeah, oh\r\n"
       "G\r\n"
       "#1 in the [charts]\r\n"
       "\r\n"
       "   G          C\r\n"
       "e|---3-------0----|\r\n"
       "B|---0---h---1----|\r\n"
       "\r\n"
       "G|---0-------0----|\r\n"
       "Outro\r\n"
       "Em   A7sus4   Dadd9   Ebm7b5  D9\r\n"},
      {"", "no chords\nat all\n\n\tjust words\n"},
      {"../up", "Am I wrong\nA man walked in\nC\n"},
      {"same", "\r\n\r\n  E\r\n"},
      {std::string("  \0 ", 4), "blank title\r\n"},
      {"  spaced  ", "Am\r\nla\r\n"},
  };
  AddOldPartition(files, 'S', {{"g"}, {"a"}, songs});
  CompressPartition(files, 'S');
  AddEmptyIndexes(files);
  return files;
}

// Each song format is read by independent readers (tests/readers/check_exports.sh):
// xmllint validates every OpenLyrics file and Python's XML parser, like chordsheetjs for
// every ChordPro file, finds the chords at their columns of the text export's lines;
// chordii reads every ChordPro file.
TEST(Chorixdb, SongFormatsAreReadByTheirOwnTools) {
  Db db(SongFormatsDatabase());
  RunResult run = testutil::Run({"bash", std::string(CHORIX_SOURCE_DIR) + "/tests/readers/check_exports.sh", BinDir().string(),
                       db.root.string()});
  const bool chordsheetjs = run.exit_code != 77;  // else not installed: that check alone skipped
  EXPECT_EQ(chordsheetjs ? run.exit_code : 0, 0) << run.out << run.err;
  if (chordsheetjs) {
    EXPECT_TRUE(HasLine(run.out, "chordsheetjs read 6 files")) << run.out;
  }
  EXPECT_TRUE(HasLine(run.out, "ElementTree read 6 files")) << run.out;

  fs::path out = db.temp / "out";
  RunResult exported = Chorixdb({"export", "--format", "chordpro", out.string(), db.root.string()});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(Tree(out), (std::set<std::string>{"S", "S/0000 Café {live} [take 2] & <more>.cho", "S/0001.cho",
                                               "S/0002 .._up.cho", "S/0003 same.cho", "S/0004   _ .cho",
                                               "S/0005   spaced  .cho", "SHA256SUMS", "songs.jsonl"}));
  EXPECT_TRUE(ReadFile(out / "S/0001.cho").starts_with("{title: S:1}\nno chords\n")) << ReadFile(out / "S/0001.cho");
  EXPECT_TRUE(ReadFile(out / "S/0004   _ .cho").starts_with("{title: S:4}\n")) << ReadFile(out / "S/0004   _ .cho");
  EXPECT_TRUE(HasLine(ReadFile(out / "songs.jsonl"), "\"record\":2,\"title\":\"../up\",\"format\":\"chordpro\",\"file\":\"S/0002 .._up.cho\""));
  if (!chordsheetjs) GTEST_SKIP() << "chordsheetjs is not installed: its check of the ChordPro files was skipped";
}

// chorixdb with args on a new terminal: what the terminal showed, and the exit status
// (-1 when it did not end by itself).
std::pair<std::string, int> OnATerminal(const std::vector<std::string>& args) {
  std::string program = (BinDir() / "chorixdb").string();
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return {"forkpty failed", -1};
  if (child == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {seen, -1};
  return {seen, WEXITSTATUS(status)};
}

// On a terminal, export counts the songs on standard error as it goes; not with --quiet.
TEST(Chorixdb, ExportShowsProgressOnATerminal) {
  Db db(CurrentDatabase());
  fs::path out = db.temp / "out";
  auto [seen, status] = OnATerminal({"export", out.string(), db.root.string()});
  EXPECT_EQ(status, 0) << seen;
  EXPECT_NE(seen.find("\rchorixdb: exported 5 of 5 songs"), std::string::npos) << seen;
  EXPECT_TRUE(fs::exists(out / "C" / "0001 c two.txt"));
  auto [quiet, quiet_status] = OnATerminal({"export", "--quiet", (db.temp / "quiet").string(), db.root.string()});
  EXPECT_EQ(quiet_status, 0) << quiet;
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(fs::exists(db.temp / "quiet" / "C" / "0001 c two.txt"));
}

// Songs with their stored sizes, read from the length fields alone; --sizes decodes
// every text for its size too.
TEST(Chorixdb, ListsSongsGroupsAndAlbums) {
  Db db(CurrentDatabase());
  const std::string stored = std::to_string(CompressedPayload("Stra\xE1" "e caf\x82\r\nla la la\r\n").size());
  const std::string stored_c1 = std::to_string(CompressedPayload(SongText(7, 800)).size());
  RunResult songs = Chorixdb({"list"}, db.root);
  EXPECT_EQ(songs.exit_code, 0);
  std::vector<std::string> lines = Lines(songs.out);
  ASSERT_EQ(lines.size(), 5u) << songs.out;
  EXPECT_EQ(lines[0], "A\t0\tStraße\t" + stored);
  EXPECT_EQ(Lines(Chorixdb({"list", "--sizes"}, db.root).out)[0], "A\t0\tStraße\t" + stored + "\t23");
  RunResult json = Chorixdb({"list", "--json", db.root.string()});
  EXPECT_EQ(Lines(json.out)[4], "{\"partition\":\"C\",\"record\":1,\"title\":\"c two\",\"stored_bytes\":" + stored_c1 + "}");
  RunResult sizes = Chorixdb({"list", "--json", "--sizes", db.root.string()});
  EXPECT_EQ(Lines(sizes.out)[4], "{\"partition\":\"C\",\"record\":1,\"title\":\"c two\",\"stored_bytes\":" +
                                    stored_c1 + ",\"text_bytes\":800}");
  EXPECT_EQ(Chorixdb({"list", "--groups", db.root.string()}).out, "A\t0\tThe Blue Band\nC\t0\tC\n");
  EXPECT_EQ(Chorixdb({"list", "--albums", "--json", db.root.string()}).out,
            "{\"partition\":\"A\",\"record\":0,\"name\":\"Live At Home\"}\n{\"partition\":\"C\",\"record\":0,\"name\":\"C\"}\n");
}

// A payload that the decoder rejects but that lies whole inside its file: list reads
// only the length fields and lists it; list --sizes decodes it and reports the fault.
TEST(Chorixdb, ListDecodesOnlyWhenAskedForSizes) {
  FileMap files = CurrentDatabase();
  std::string& data = files.at("DATA/data.C");
  std::uint32_t second = GetLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt);
  std::uint32_t length = GetLe32(data, second);
  data.replace(second + 4, length, std::string(length, '\xFF'));
  Db db(files);
  RunResult plain = Chorixdb({"list", db.root.string()});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(HasLine(plain.out, "C\t1\tc two\t" + std::to_string(length))) << plain.out;
  RunResult sizes = Chorixdb({"list", "--sizes", db.root.string()});
  EXPECT_EQ(sizes.exit_code, 1);
  EXPECT_TRUE(HasLine(sizes.out, "C\t1\tc two\t" + std::to_string(length) + "\t-")) << sizes.out;
  EXPECT_NE(sizes.err.find("C:1: the entry at " + std::to_string(second) + " is no valid compressed stream"),
            std::string::npos)
      << sizes.err;
}

// A text that cannot be read is named on standard error, the other songs are listed,
// read and exported as ever, and the status is 1.
TEST(Chorixdb, ReadingCommandsGoOnPastABadEntry) {
  FileMap files = CurrentDatabase();
  files.at("DATA/data.A").resize(files.at("DATA/data.A").size() - 3);  // song A:2 cut short
  Db db(files);
  RunResult list = Chorixdb({"list", "--sizes", db.root.string()});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_EQ(Lines(list.out).size(), 5u);
  // The stored size is what the length field says; the text size is unknown.
  std::string stored = std::to_string(CompressedPayload(SongText(5, 2000)).size());
  EXPECT_TRUE(HasLine(list.out, "A\t2\tThird\t" + stored + "\t-")) << list.out;
  EXPECT_TRUE(list.err.starts_with("chorixdb: A:2: the entry at ")) << list.err;
  EXPECT_EQ(Chorixdb({"list", db.root.string()}).exit_code, 1) << "the entry runs past the end of the file";
  RunResult cat = Chorixdb({"cat", "A:2", db.root.string()});
  EXPECT_EQ(cat.exit_code, 1);
  EXPECT_EQ(cat.out, "");
  EXPECT_EQ(Chorixdb({"cat", "A:1", db.root.string()}).exit_code, 0);
  fs::path out = db.temp / "out";
  RunResult exported = Chorixdb({"export", out.string(), db.root.string()});
  EXPECT_EQ(exported.exit_code, 1);
  EXPECT_TRUE(exported.err.starts_with("chorixdb: A:2: ")) << exported.err;
  std::vector<std::string> index = Lines(ReadFile(out / "songs.jsonl"));
  ASSERT_EQ(index.size(), 5u);
  EXPECT_TRUE(index[2].find("\"file\":null") != std::string::npos &&
              index[2].find("\"file_sha256\":null") != std::string::npos &&
              index[2].find("\"error\":") != std::string::npos)
      << index[2];
  RunOptions in_out;
  in_out.cwd = out;
  RunResult sums = testutil::Run({"sha256sum", "--strict", "-c", "SHA256SUMS"}, in_out);
  EXPECT_EQ(sums.exit_code, 0) << sums.out << sums.err;
  EXPECT_EQ(Lines(sums.out).size(), 4u) << "no line for the song without a file\n" << sums.out;
  EXPECT_TRUE(fs::exists(out / "C" / "0001 c two.txt"));
}

// Each command refuses: status 1, nothing on standard output, line on standard error.
void ExpectRefused(const std::vector<std::vector<std::string>>& commands, const std::string& line) {
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult run = Chorixdb(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "chorixdb: " + line + "\n");
  }
}

// While another process holds DATA locked as an upgrade does (util-linux flock), the
// reading commands refuse with one line and status 1 and write nothing; check reports it
// as a fault and goes on. A shared holder, another reader, stops nobody.
TEST(Chorixdb, ReadersKeepOffADatabaseThatAnUpgradeHolds) {
  Db db(BetaDatabase());
  Db other(BetaDatabase());
  const fs::path data = db.root / "data";  // DATA found as the programs find it
  fs::path out = db.temp / "out";
  const std::vector<std::vector<std::string>> readers = {
      {"list", db.root.string()},
      {"list", "--groups", db.root.string()},
      {"cat", "A:0", db.root.string()},
      {"export", out.string(), db.root.string()},
      {"compare", other.root.string(), db.root.string()},
      {"compare", db.root.string(), other.root.string()},
  };
  {
    LockHolder upgrade(data, "-x");
    ExpectRefused(readers, "an upgrade is running on " + db.root.string() + ": try again when it has finished");
    EXPECT_FALSE(fs::exists(out));
    RunResult check = Chorixdb({"check", db.root.string()});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_TRUE(HasLine(check.out, "fault DATA: an upgrade is running (it holds DATA locked)")) << check.out;
    EXPECT_TRUE(LastLine(check.out).ends_with("; 1 fault")) << check.out;
  }
  LockHolder reader(data, "-s");
  for (const auto& args : readers) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult run = Chorixdb(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(Chorixdb({"check", db.root.string()}).exit_code, 0);
}

// A real upgrade cut short by a full disk leaves partition A compressed under version
// beta and its chain record: list, cat and export refuse and say that upgrade completes
// it; check names the compressed partition. Without the chain record, no text that is
// the coder's output is ever given out as a song's text: each such song is a fault.
TEST(Chorixdb, HalfUpgradedDatabaseIsNeverReadAsTexts) {
  Db db(BetaDatabase());
  RunOptions options;
  options.cwd = db.root;
  options.input = "yy    ";
  // Room for partition A's texts, not for the first of B's.
  const std::size_t room = MakeEntry(CompressedPayload(SongText(2, 64000))).size() - 1;
  ASSERT_GT(room, MakeEntry(CompressedPayload(SongText(1, 3000))).size() + 100);
  {
    FileSizeLimit limit(room);
    ASSERT_EQ(testutil::Run({(BinDir() / "upgrade").string()}, options).exit_code, 101);
  }
  ASSERT_TRUE(fs::exists(db.root / "data" / "upgrade.$$$"));
  fs::path out = db.temp / "out";
  ExpectRefused({{"list", db.root.string()}, {"cat", "B:0", db.root.string()}, {"export", out.string(), db.root.string()}},
                "an upgrade of " + db.root.string() +
                    " was left unfinished (DATA\\upgrade.$$$ is there): run upgrade again to complete it");
  EXPECT_FALSE(fs::exists(out));
  RunResult check = Chorixdb({"check", db.root.string()});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_TRUE(HasLine(check.out, "fault A: every song's entry is a compressed stream, though version beta")) << check.out;
  EXPECT_TRUE(HasLine(check.out, "fault DATA: DATA\\upgrade.$$$")) << check.out;

  fs::remove(db.root / "data" / "upgrade.$$$");
  const std::string coder = ": the entry at 0 is a compressed stream, though the version stores texts uncompressed";
  RunResult list = Chorixdb({"list", db.root.string()});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_TRUE(list.err.starts_with("chorixdb: A:0" + coder)) << list.err;
  EXPECT_TRUE(HasLine(list.out, "B\t1\ttwo\t9000")) << list.out;
  RunResult cat = Chorixdb({"cat", "A:0", db.root.string()});
  EXPECT_EQ(cat.exit_code, 1);
  EXPECT_EQ(cat.out, "");
  EXPECT_TRUE(cat.err.starts_with("chorixdb: A:0" + coder)) << cat.err;
  RunResult exported = Chorixdb({"export", out.string(), db.root.string()});
  EXPECT_EQ(exported.exit_code, 1);
  EXPECT_FALSE(fs::exists(out / "A" / "0000 straße.txt"));
  EXPECT_FALSE(fs::exists(out / "A" / "0001 SECOND SONG.txt"));
  EXPECT_EQ(ReadFile(out / "A" / "0002 empty.txt"), "");  // the empty text is no stream
  EXPECT_TRUE(fs::exists(out / "B" / "0000 one.txt"));
}

// The bash completion, sourced into a plain bash and driven as bash drives it: the words
// split as COMP_WORDBREAKS splits them (':' too), the line and the cursor.
TEST(Chorixdb, BashCompletesCommandsOptionsAndSongAddresses) {
  const std::string script = std::string(CHORIX_SOURCE_DIR) + "/dbtool/chorixdb.bash";
  RunResult syntax = testutil::Run({"bash", "-n", script});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
  Db db(CurrentDatabase());
  fs::create_directory(db.root / "backup");
  // $1 the script, $2 the line; prints each candidate on a line, sorted as bash shows them.
  const std::string driver =
      "source \"$1\"\n"
      "complete -p chorixdb\n"
      "COMP_LINE=$2 COMP_POINT=${#2}\n"
      "read -ra COMP_WORDS <<<\"${COMP_LINE//:/ : }\"\n"
      "[[ $COMP_LINE == *[\\ :] ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      "[[ -n $3 ]] && unset COMP_LINE COMP_POINT\n"
      "_chorixdb\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  struct Case {
    std::string line, expected;
    bool words_only = false;  // COMP_WORDS and COMP_CWORD alone, no COMP_LINE
  };
  const Case cases[] = {
      {"chorixdb c", "cat\ncheck\ncompare\n"},
      {"chorixdb c", "cat\ncheck\ncompare\n", true},
      {"chorixdb --v", "--version\n"},
      {"chorixdb list --", "--albums\n--groups\n--help\n--json\n--quiet\n--sizes\n"},
      {"chorixdb check --q", "--quiet\n"},
      {"chorixdb compare --t", "--texts-only\n"},
      {"chorixdb export --f", "--format\n"},
      {"chorixdb export --format ", "chordpro\nopenlyrics\ntext\n"},
      {"chorixdb export --format o", "openlyrics\n"},
      {"chorixdb cat ", "A:\nC:\n"},              // the partitions in use
      {"chorixdb cat A:", "0\n1\n2\n"},          // after the ':' that bash broke the word at
      {"chorixdb cat c:1", "1\n"},
      {"chorixdb cat --raw C:", "0\n1\n"},
      {"chorixdb cat A:1 b", "backup\n"},          // then DIR
      {"chorixdb compare D", "DATA\n"},
      {"chorixdb frobnicate ", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunOptions options;
    options.cwd = db.root;
    options.env = {{"PATH", BinDir().string() + ":/usr/bin:/bin"}};
    RunResult run = testutil::Run({"bash", "-c", driver, "driver", script, c.line, c.words_only ? "1" : ""}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "complete -F _chorixdb chorixdb\n" + c.expected);
  }
}

// No command changes a byte or a modification time of the database.
TEST(Chorixdb, EveryCommandLeavesTheDatabaseAsItWas) {
  FileMap files = CurrentDatabase();
  files["DATA/data.$$$"] = "left";
  Db db(files);
  Db other(BetaDatabase());
  auto before = Snapshot(db.root);
  const std::vector<std::vector<std::string>> commands = {
      {"check", db.root.string()},
      {"list", db.root.string()},
      {"list", "--json", "--albums", db.root.string()},
      {"cat", "A:1", db.root.string()},
      {"cat", "--raw", "C:0", db.root.string()},
      {"export", (db.temp / "out").string(), db.root.string()},
      {"export", (db.root / "DATA" / "out").string(), db.root.string()},
      {"compare", db.root.string(), other.root.string()},
      {"compare", other.root.string(), db.root.string()},
  };
  for (const auto& args : commands) {
    Chorixdb(args);
    EXPECT_EQ(Snapshot(db.root), before) << args[0] << " " << args[1];
  }
}

// A wrong command line or a database that cannot be read: status 2, a message on
// standard error, nothing on standard output.
TEST(Chorixdb, UsageAndReadErrors) {
  Db db(CurrentDatabase());
  FileMap unknown = CurrentDatabase();
  unknown["version"] = "Chorix v2.0\r\n";
  Db unknown_db(unknown);
  TempDir empty;
  const std::vector<std::vector<std::string>> cases = {
      {"cat", "A:0", unknown_db.root.string()},
      {"list", unknown_db.root.string()},
      {},
      {"frobnicate"},
      {"check", "--sizes"},
      {"cat", "A12", db.root.string()},
      {"compare", db.root.string()},
      {"check", (db.temp / "nowhere").string()},
      {"check", empty.path().string()},
      {"cat", "A:3", db.root.string()},
      {"cat", "Q:0", db.root.string()},
      {"export", (db.root / "DATA" / "out").string(), db.root.string()},
  };
  for (const auto& args : cases) {
    RunResult run = Chorixdb(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run.exit_code, 2) << joined;
    EXPECT_EQ(run.out, "") << joined;
    EXPECT_TRUE(run.err.starts_with("chorixdb: ")) << joined << run.err;
  }
  RunResult help = Chorixdb({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: chorixdb COMMAND [OPTIONS] [DIR]\n")) << help.out;
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  RunResult version = Chorixdb({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "chorixdb (Chorix tools) 1.3.0\n");
}

}  // namespace
}  // namespace testutil
