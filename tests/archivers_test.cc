// End-to-end tests of doscmd, pkunzip and pkzip: the four command lines of the importer
// run through doscmd on real archives, archives exchanged with Info-ZIP and Python, and
// hostile archives and command lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/test_util.h"
#include "tools/pkzip_member.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::Run;
using testutil::RunResult;
using testutil::TempDir;
using testutil::Tree;
using testutil::WriteFile;
using testutil::WriteZip;
using testutil::ZipMember;

// The path is made absolute because the tools run in other working directories. An empty name
// gives the directory itself with a trailing separator, which is how it is put into PATH.
fs::path Bin(std::string_view name) { return fs::absolute(testutil::BinDir()) / name; }

// Runs a program of build/bin with PATH = build/bin, in local time UTC.
RunResult RunTool(const fs::path& cwd, std::vector<std::string> argv, std::string path = "") {
  testutil::RunOptions options;
  options.cwd = cwd;
  // An empty path stands for the build's own directory. The fixed time zone matters because ZIP
  // keeps DOS times as local time without a zone: tests that compare with a Unix time need the
  // same zone when packing and unpacking.
  options.env = {{"PATH", path.empty() ? Bin("").string() : path}, {"TZ", "UTC"}};
  return Run(argv, options);
}

// The importer's way: the whole tail as one argument of the command interpreter.
RunResult RunDoscmd(const fs::path& cwd, std::string tail, std::string path = "") {
  return RunTool(cwd, {Bin("doscmd").string(), std::move(tail)}, std::move(path));
}

// The lines of a DOS text file; every line must end in CR LF.
std::vector<std::string> Lines(const std::string& text) {
  // Splits on CR LF and reports two kinds of bad line: a tail without CR LF, which is also
  // dropped, and a bare LF inside a line. Empty text gives no lines and no failure.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(start);
    // The expectation above only records the failure, so the loop must be left here: computing end
    // + 2 from npos would wrap round to the start of the text.
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

// The listing as the importer reads it: from its first line that begins with "Se" on.
std::vector<std::string> FromSearching(const std::string& listing) {
  std::vector<std::string> lines = Lines(listing);
  // Skips the program's opening lines. When no line begins with "Se", the result is empty, which
  // the tests of unreadable archives use as proof that no member was listed.
  auto se = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Se"); });
  return {se, lines.end()};
}

std::string ListingFile(const fs::path& file) { return ReadFile(file); }


// What the importer takes from a listing line: the 15 or 17 characters dropped.
std::string Remainder(const std::string& line, std::size_t lead_in) {
  // The 15 characters are "  Inflating: " (13) and "$\"; the 17 have "$\b\" instead. " Extracting:
  // " is also 13 long, so one count fits both kinds of line. A line shorter than the lead-in gives
  // an empty string, where substr alone would throw.
  return line.size() > lead_in ? line.substr(lead_in) : "";
}

// Repeats a line, each time with CR LF. Many repeats make data that deflate shrinks well; 0 gives
// an empty string.
std::string Text(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += std::string(line) + "\r\n";
  return text;
}

std::vector<std::string> Names(const std::vector<ZipMember>& members) {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.name);
  return names;
}

// The work directories that the importer makes before its first command.
void MakeWorkDirs(const fs::path& start) {
  fs::create_directories(start / "$" / "b");
  fs::create_directories(start / "conv");
}

void ExpectInfoZipAndPythonAccept(const fs::path& archive) {
  // Two independent readers check the archive, so an error that the project's own tools share
  // would still show. Python's testzip returns the name of the first bad member or None, and the
  // script exits with 0 only for None.
  RunResult unzip = testutil::Run({"unzip", "-tq", archive.string()});
  EXPECT_EQ(unzip.exit_code, 0) << "unzip -t " << archive << ":\n" << unzip.out << unzip.err;
  RunResult python = testutil::Run({"python3", "-c",
                          "import sys, zipfile\n"
                          "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
                          archive.string()});
  EXPECT_EQ(python.exit_code, 0) << "zipfile " << archive << ":\n" << python.out << python.err;
}

std::string RandomBytes(std::size_t size) {
  // The fixed seed gives the same bytes in each run and each call of the same size. Such noise
  // does not shrink under deflate, so an archive made from it is about as large as its input,
  // which the tests of full disks and memory limits count on.
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A group archive of an OLGA archive: folders, stored and deflated members, names in
// mixed case, a member of another kind and a directory entry.
const std::vector<ZipMember> kAcDcMembers = {
    {"ac_dc/", ""},
    {"ac_dc/Back_In_Black.CRD", Text("[Verse] E D A", 40)},
    {"ac_dc/Hells_Bells.tab", Text("e|--0--2--3--|", 30), true},
    {"Thunderstruck.btab", Text("G|-----------|", 30)},
    {"ac_dc/readme.txt", Text("not a tablature", 10)},
};
// Only .crd and .pro names are here, so the importer's five specs must give three warnings for
// this group. The member marked true is stored, not deflated, and is therefore listed as
// "Extracting" instead of "Inflating".
const std::vector<ZipMember> kBeatlesMembers = {
    {"Help.Crd", Text("[Intro] Bm G E A", 20)},
    {"Yesterday.PRO", Text("{title: Yesterday}", 20), true},
};

// Follows one conversion from end to end: outer archive to group archives in $, each group to
// tablatures in $\b, those to a new group archive in conv, and conv to the output archive. Each
// step works on the files that the step before it left, so the order of the commands matters, and
// $\b must be emptied between groups.
TEST(Archivers, TheFourCommandsOfAConversionRunThroughDoscmd) {
  TempDir start;
  WriteZip(start / "ac_dc.zip", kAcDcMembers);
  WriteZip(start / "beatles.zip", kBeatlesMembers);
  // The group archives are first written as files, then put into the outer archive as plain member
  // data. The files are removed afterwards, so an ac_dc.zip found later can only come from the
  // unpacking.
  WriteZip(start / "A-CLASS.ZIP", {{"olga/", ""},
                                   {"olga/ac_dc.zip", ReadFile(start / "ac_dc.zip")},
                                   {"index.txt", "list of groups"},
                                   {"olga/BEATLES.ZIP", ReadFile(start / "beatles.zip"), true}});
  fs::remove(start / "ac_dc.zip");
  fs::remove(start / "beatles.zip");
  MakeWorkDirs(start.path());

  // The group archives into $, the group listing.
  RunResult one = RunDoscmd(start.path(), " /C pkunzip -o A-CLASS $ *.zip > A-CLASS.tx$");
  EXPECT_EQ(one.exit_code, 0) << one.out << one.err;
  EXPECT_EQ(one.out, "");
  std::vector<std::string> groups = FromSearching(ListingFile(start / "A-CLASS.tx$"));
  EXPECT_EQ(groups, (std::vector<std::string>{"Searching ZIP: A-CLASS.ZIP", "  Inflating: $\\ac_dc.zip  ",
                                              " Extracting: $\\BEATLES.ZIP  "}));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].substr(0, 15), "  Inflating: $\\");
  EXPECT_EQ(Remainder(groups[1], 15), "ac_dc.zip  ");
  EXPECT_EQ(Remainder(groups[2], 15), "BEATLES.ZIP  ");
  // index.txt matches no *.zip spec and stays out, and the folder olga/ is dropped from the names:
  // the group archives lie directly in $.
  EXPECT_EQ(Tree(start / "$"), (std::set<std::string>{"b", "ac_dc.zip", "BEATLES.ZIP"}));

  // A group's tablatures into $\b, the tablature listing.
  RunResult two = RunDoscmd(start.path(), " /C pkunzip -o $\\ac_dc $\\b *.crd *.tab *.pro *.num *.btab > A-CLASS.t$$");
  EXPECT_EQ(two.exit_code, 1) << "a spec matched nothing";
  std::vector<std::string> tabs = FromSearching(ListingFile(start / "A-CLASS.t$$"));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Searching ZIP: $\\AC_DC.ZIP", "  Inflating: $\\b\\Back_In_Black.CRD  ",
                                            " Extracting: $\\b\\Hells_Bells.tab  ",
                                            "  Inflating: $\\b\\Thunderstruck.btab  ",
                                            "PKUNZIP: (W18) Warning! can't find *.pro!",
                                            "PKUNZIP: (W18) Warning! can't find *.num!"}));
  ASSERT_EQ(tabs.size(), 6u);
  EXPECT_EQ(tabs[1].substr(0, 17), "  Inflating: $\\b\\");
  EXPECT_EQ(Remainder(tabs[3], 17), "Thunderstruck.btab  ");  // 6 characters behind the '.'
  // The importer's warning tests on what remains of a warning line.
  EXPECT_TRUE(Remainder(tabs[4], 17).starts_with("rning! can't "));
  // readme.txt is the one ordinary member that no spec matches, so it must be absent. The folder
  // ac_dc/ is not made here either.
  EXPECT_EQ(Tree(start / "$" / "b"), (std::set<std::string>{"Back_In_Black.CRD", "Hells_Bells.tab", "Thunderstruck.btab"}));
  EXPECT_EQ(ReadFile(start / "$" / "b" / "Hells_Bells.tab"), kAcDcMembers[2].data);
  EXPECT_EQ(ReadFile(start / "$" / "b" / "Back_In_Black.CRD"), kAcDcMembers[1].data);

  // $\b packed into conv.
  RunResult three = RunDoscmd(start / "$" / "b", " /C pkzip -ex ..\\..\\conv\\ac_dc > NUL");
  // The exit code comes through doscmd unchanged. NUL is the DOS null device, so the output must
  // vanish and no file of that name may appear in the directory being packed.
  EXPECT_EQ(three.exit_code, 0) << three.out << three.err;
  EXPECT_EQ(three.out, "");
  EXPECT_FALSE(fs::exists(start / "$" / "b" / "NUL"));
  // The command named the archive without an extension, and pkzip adds ".ZIP" in capitals. The
  // test opens that exact name, which matters on a file system that tells upper from lower case.
  std::vector<ZipMember> packed = testutil::ReadZip(start / "conv" / "ac_dc.ZIP");
  EXPECT_EQ(Names(packed), (std::vector<std::string>{"Back_In_Black.CRD", "Hells_Bells.tab", "Thunderstruck.btab"}));
  // Hells_Bells.tab was stored in the archive it came from. It is deflated now, so the method
  // depends on this packing and not on the member's past.
  for (const auto& m : packed) EXPECT_FALSE(m.stored) << m.name;
  ASSERT_EQ(packed.size(), 3u);
  EXPECT_EQ(packed[1].data, kAcDcMembers[2].data);
  ExpectInfoZipAndPythonAccept(start / "conv" / "ac_dc.ZIP");

  // The next group, as the importer goes on after emptying $\b.
  for (const auto& entry : fs::directory_iterator(start / "$" / "b")) fs::remove(entry.path());
  two = RunDoscmd(start.path(), " /C pkunzip -o $\\BEATLES $\\b *.crd *.tab *.pro *.num *.btab > A-CLASS.t$$");
  EXPECT_EQ(FromSearching(ListingFile(start / "A-CLASS.t$$")),
            (std::vector<std::string>{"Searching ZIP: $\\BEATLES.ZIP", "  Inflating: $\\b\\Help.Crd  ",
                                      " Extracting: $\\b\\Yesterday.PRO  ",
                                      "PKUNZIP: (W18) Warning! can't find *.tab!",
                                      "PKUNZIP: (W18) Warning! can't find *.num!",
                                      "PKUNZIP: (W18) Warning! can't find *.btab!"}));
  three = RunDoscmd(start / "$" / "b", " /C pkzip -ex ..\\..\\conv\\BEATLES > NUL");
  EXPECT_EQ(three.exit_code, 0);

  // conv packed into the output archive in the start directory.
  RunResult four = RunDoscmd(start / "conv", " /C pkzip -ex ..\\c_A-CLASS.zip > NUL");
  EXPECT_EQ(four.exit_code, 0) << four.out << four.err;
  std::vector<ZipMember> output = testutil::ReadZip(start / "c_A-CLASS.zip");
  // Members are in byte order, where capitals come before small letters: "B" is 42 hex and "a" is
  // 61 hex. The archive name was given with its extension this time, and its lower case is kept.
  EXPECT_EQ(Names(output), (std::vector<std::string>{"BEATLES.ZIP", "ac_dc.ZIP"}));
  ASSERT_EQ(output.size(), 2u);
  // The inner archive must come through byte for byte, not merely with the same members.
  EXPECT_EQ(output[1].data, ReadFile(start / "conv" / "ac_dc.ZIP"));
  ExpectInfoZipAndPythonAccept(start / "c_A-CLASS.zip");
}

TEST(Pkunzip, FindsTheArchiveWithoutRegardToCaseAndReportsItsNameUpperCased) {
  TempDir start;
  MakeWorkDirs(start.path());
  WriteZip(start / "Mixed.Zip", {{"a.tab", "a"}});
  WriteZip(start / "$" / "ac_dc.zip", {{"a.tab", "a"}});
  // Each pair holds the name as given and the line expected. The name is put in capitals, ".ZIP"
  // is added where it is missing, and the separator stays as typed: "$/Ac_Dc.ZIP" is reported as
  // "$/AC_DC.ZIP". All four runs write the same a.tab, each over the one before.
  const std::pair<std::string, std::string> cases[] = {
      {"mixed", "Searching ZIP: MIXED.ZIP"},
      {"MIXED.zip", "Searching ZIP: MIXED.ZIP"},
      {"$\\AC_DC", "Searching ZIP: $\\AC_DC.ZIP"},
      {"$/Ac_Dc.ZIP", "Searching ZIP: $/AC_DC.ZIP"},
  };
  for (const auto& [given, searching] : cases) {
    RunResult r = RunTool(start.path(), {Bin("pkunzip").string(), "-o", given, "$\\b", "*.tab"});
    EXPECT_EQ(r.exit_code, 0) << given << "\n" << r.out;
    EXPECT_EQ(FromSearching(r.out), (std::vector<std::string>{searching, "  Inflating: $\\b\\a.tab  "})) << given;
  }
}

TEST(Pkunzip, WarnsOfEachSpecThatMatchedNothingInCommandLineOrder) {
  TempDir start;
  MakeWorkDirs(start.path());
  // Archive order decides the order of the listing, whatever the order of the specs. The directory
  // entry is named notes.tab/ so that it would match *.tab if directories were counted.
  WriteZip(start / "g.zip", {{"One.CRD", "1"}, {"notes.tab/", ""}, {"two.crd", "2", true}, {"three", "3"}});
  struct Case {
    std::vector<std::string> specs;
    std::vector<std::string> after_searching;
    int exit_code;
  };
  // The second case finds "three" through "t*.*", as in DOS, where *.* also takes names without an
  // extension. The third repeats *.tab and gets a warning for each time it is given. With no specs
  // at all each file member is extracted and nothing can go unmatched, so the exit code is 0.
  const Case cases[] = {
      {{"*.CRD"}, {"  Inflating: $\\b\\One.CRD  ", " Extracting: $\\b\\two.crd  "}, 0},
      {{"*.num", "t*.*", "*.pro"},  // a directory entry is no member to find
       {" Extracting: $\\b\\two.crd  ", "  Inflating: $\\b\\three  ", "PKUNZIP: (W18) Warning! can't find *.num!",
        "PKUNZIP: (W18) Warning! can't find *.pro!"},
       1},
      {{"*.tab", "one.crd", "*.tab"},
       {"  Inflating: $\\b\\One.CRD  ", "PKUNZIP: (W18) Warning! can't find *.tab!",
        "PKUNZIP: (W18) Warning! can't find *.tab!"},
       1},
      {{}, {"  Inflating: $\\b\\One.CRD  ", " Extracting: $\\b\\two.crd  ", "  Inflating: $\\b\\three  "}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Bin("pkunzip").string(), "-o", "g", "$\\b"};
    argv.insert(argv.end(), c.specs.begin(), c.specs.end());
    RunResult r = RunTool(start.path(), argv);
    std::vector<std::string> expected = {"Searching ZIP: G.ZIP"};
    expected.insert(expected.end(), c.after_searching.begin(), c.after_searching.end());
    EXPECT_EQ(FromSearching(r.out), expected) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  }
  EXPECT_FALSE(fs::exists(start / "$" / "b" / "notes.tab"));
}

TEST(Pkunzip, OverwritesAFileOfTheSameDosName) {
  TempDir start;
  MakeWorkDirs(start.path());
  // The old text is longer than the new, so a file that was overwritten but not shortened would
  // keep a tail of it. The name on disk stays SONG.TAB while the listing shows the member's own
  // song.tab: the two agree only when case is ignored.
  WriteFile(start / "$" / "b" / "SONG.TAB", "old text, longer than the new one");
  WriteZip(start / "g.zip", {{"song.tab", "new"}});
  RunResult r = RunDoscmd(start.path(), " /C pkunzip -o g $\\b *.tab > g.t$$");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(FromSearching(ReadFile(start / "g.t$$")),
            (std::vector<std::string>{"Searching ZIP: G.ZIP", "  Inflating: $\\b\\song.tab  "}));
  EXPECT_EQ(Tree(start / "$" / "b"), (std::set<std::string>{"SONG.TAB"}));
  EXPECT_EQ(ReadFile(start / "$" / "b" / "SONG.TAB"), "new");
}

// Members whose flat names meet (paths dropped, or only the case differs) each get a
// file of their own and a listing line under it; the extension stays last, so a
// .btab name still has six characters behind its last '.' in the listing. A file that
// was there before the run is overwritten as ever.
TEST(Pkunzip, NeverOverwritesAMemberOfTheSameRun) {
  TempDir start;
  MakeWorkDirs(start.path());
  WriteFile(start / "$" / "b" / "SONG.CRD", "from before the run");
  WriteZip(start / "g.zip", {{"live/SONG.CRD", "live"},
                             {"studio/SONG.CRD", "studio"},
                             {"song.crd", "lower case"},
                             {"SONG(2).CRD", "its own name taken"},
                             {"bass/X.btab", "first bass"},
                             {"X.BTAB", "second bass", true},
                             {"README", "no extension"},
                             {"old/readme", "no extension either"}});
  RunResult r = RunDoscmd(start.path(), " /C pkunzip -o g $\\b > g.t$$");
  EXPECT_EQ(r.exit_code, 0);
  // The third SONG.CRD shows the numbering. "live" takes SONG.CRD, "studio" takes SONG(2).CRD, and
  // song.crd meets both when case is ignored, so it becomes song(3).crd. The member really called
  // SONG(2).CRD then finds its name in use and gets SONG(2)(2).CRD. Without an extension the
  // number goes at the end, as in readme(2).
  const std::vector<std::pair<std::string, std::string>> files = {
      {"SONG.CRD", "live"},
      {"SONG(2).CRD", "studio"},
      {"song(3).crd", "lower case"},
      {"SONG(2)(2).CRD", "its own name taken"},
      {"X.btab", "first bass"},
      {"X(2).BTAB", "second bass"},
      {"README", "no extension"},
      {"readme(2)", "no extension either"}};
  const std::vector<std::string> listing = FromSearching(ReadFile(start / "g.t$$"));
  ASSERT_EQ(listing.size(), files.size() + 1) << ReadFile(start / "g.t$$");
  std::set<std::string> tree;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, text] = files[i];
    // Entry 0 of the listing is the "Searching" line, so file i stands at i + 1. Dropping 13
    // characters removes "  Inflating: " or " Extracting: " alike, which leaves the path and the
    // two blanks at the end.
    EXPECT_EQ(Remainder(listing[i + 1], 13), "$\\b\\" + name + "  ");
    EXPECT_EQ(ReadFile(start / "$" / "b" / name), text) << name;
    tree.insert(name);
  }
  // What follows the last '.' is "BTAB" and two blanks, 6 characters. Had the number been put
  // behind the extension, this count would differ.
  EXPECT_EQ(Remainder(listing[6], 17), "X(2).BTAB  ");  // the importer's bass count: 6
  EXPECT_EQ(Tree(start / "$" / "b"), tree);
}

TEST(Pkunzip, ReadsWhatInfoZipWritesWithItsTimes) {
  TempDir dir;
  fs::create_directories(dir / "src" / "songs");
  fs::create_directories(dir / "out");
  WriteFile(dir / "src" / "songs" / "Alpha.crd", Text("[Chorus] C G Am F", 50));
  WriteFile(dir / "src" / "extra.PRO", Text("{title: Extra}", 50));
  // The second is even on purpose: DOS times count in steps of two seconds, so an odd one could
  // not come back exactly.
  const time_t kTime = 981173106;  // 2001-02-03 04:05:06 UTC
  timespec times[2] = {{kTime, 0}, {kTime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src" / "songs" / "Alpha.crd").c_str(), times, 0), 0);
  // The system's own directories are given as PATH so that "zip" is Info-ZIP. Naming "songs/" puts
  // a directory entry into the archive, which pkunzip must pass over. The second call adds a
  // member with -0, which is stored, so both methods are read back from one archive.
  RunResult deflated = RunTool(dir / "src", {"zip", "-q", "-9", "../info.zip", "songs/", "songs/Alpha.crd"}, "/usr/bin:/bin");
  ASSERT_EQ(deflated.exit_code, 0) << deflated.err;
  RunResult stored = RunTool(dir / "src", {"zip", "-q", "-0", "../info.zip", "extra.PRO"}, "/usr/bin:/bin");
  ASSERT_EQ(stored.exit_code, 0) << stored.err;

  RunResult r = RunTool(dir.path(), {Bin("pkunzip").string(), "-o", "INFO", "out", "*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(FromSearching(r.out), (std::vector<std::string>{"Searching ZIP: INFO.ZIP", "  Inflating: out\\Alpha.crd  ",
                                                            " Extracting: out\\extra.PRO  "}));
  EXPECT_EQ(ReadFile(dir / "out" / "Alpha.crd"), ReadFile(dir / "src" / "songs" / "Alpha.crd"));
  EXPECT_EQ(ReadFile(dir / "out" / "extra.PRO"), ReadFile(dir / "src" / "extra.PRO"));
  struct stat st;
  ASSERT_EQ(stat((dir / "out" / "Alpha.crd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kTime);
}

TEST(Pkunzip, LeavesAnEncryptedMemberOut) {
  TempDir dir;
  fs::create_directories(dir / "out");
  WriteFile(dir / "secret.tab", "locked");
  WriteFile(dir / "open.tab", "free");
  // The password applies to this call only. The second call adds open.tab in the clear, which
  // gives one archive with both kinds of member.
  RunResult zip = RunTool(dir.path(), {"zip", "-q", "-P", "password", "locked.zip", "secret.tab"}, "/usr/bin:/bin");
  ASSERT_EQ(zip.exit_code, 0) << zip.err;
  zip = RunTool(dir.path(), {"zip", "-q", "locked.zip", "open.tab"}, "/usr/bin:/bin");
  ASSERT_EQ(zip.exit_code, 0) << zip.err;
  RunResult r = RunTool(dir.path(), {Bin("pkunzip").string(), "-o", "locked", "out", "*.tab"});
  // The exit code tells of the member left out even though the one after it was extracted. The
  // tree below shows that no empty or partial secret.tab remains.
  EXPECT_EQ(r.exit_code, 2);
  std::vector<std::string> lines = FromSearching(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[1].starts_with("PKUNZIP: (W21) Warning! can't extract out\\secret.tab: ")) << lines[1];
  EXPECT_EQ(lines[2], " Extracting: out\\open.tab  ");
  EXPECT_EQ(Tree(dir / "out"), (std::set<std::string>{"open.tab"}));
}

TEST(Pkzip, WritesEveryOrdinaryFileInByteOrderWithDosTimes) {
  TempDir dir;
  fs::create_directories(dir / "files" / "sub");
  // The names are chosen for their order: B (42 hex), _ (5F), a (61), b (62) and a byte of 94. The
  // last one must come at the end, which holds only if bytes are compared as unsigned; as signed
  // char it would be negative and come first.
  for (const char* name : {"b", "B", "a.txt", "_x", "\x94.tab"}) WriteFile(dir / "files" / name, Text(name, 20));
  WriteFile(dir / "files" / ".hidden", "not packed");
  WriteFile(dir / "files" / "sub" / "inner", "not packed");
  // What an archiver killed outright (no signal to clean up on) leaves: never a member.
  for (const char* left : {"zip123-0.tmp", "unzip4-1.tmp"}) WriteFile(dir / "files" / left, "half written");
  // The link points to a file that is packed, so following it would give a second member with the
  // same data. It is left out, as are the hidden file and the subdirectory.
  fs::create_symlink("a.txt", dir / "files" / "link");
  const time_t kTime = 981173106;  // 2001-02-03 04:05:06 UTC
  timespec times[2] = {{kTime, 0}, {kTime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "files" / "a.txt").c_str(), times, 0), 0);
  // The first entry of each pair is the access time and the second the modification time; only the
  // second reaches the archive.
  timespec early[2] = {{0, 0}, {86400, 0}};      // 1970-01-02
  timespec late[2] = {{0, 0}, {5680281600, 0}};  // 2150-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "files" / "b").c_str(), early, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "files" / "B").c_str(), late, 0), 0);

  RunResult r = RunTool(dir / "files", {Bin("pkzip").string(), "-ex", "..\\packed"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::vector<ZipMember> members = testutil::ReadZip(dir / "packed.ZIP");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"B", "_x", "a.txt", "b", "\x94.tab"}));
  for (const auto& m : members) {
    EXPECT_FALSE(m.stored) << m.name;
    EXPECT_EQ(m.data, Text(m.name, 20));
  }
  ExpectInfoZipAndPythonAccept(dir / "packed.ZIP");
  testutil::RunOptions utc;
  utc.env = {{"TZ", "UTC"}};
  RunResult listing = testutil::Run({"unzip", "-Z", "-T", (dir / "packed.ZIP").string()}, utc);
  EXPECT_NE(listing.out.find("20010203.040506 a.txt"), std::string::npos) << listing.out;
  // Times outside the DOS date range are held at its ends, not wrapped.
  EXPECT_NE(listing.out.find("19800101.000000 b\n"), std::string::npos) << listing.out;
  // The DOS year is a 7-bit count from 1980, so it ends at 1980 + 127 = 2107, and with seconds in
  // steps of two the last moment of that year is 23:59:58. The file dated 2150 is held there, and
  // the one of 1970 at the first day of 1980.
  EXPECT_NE(listing.out.find("21071231.235958 B\n"), std::string::npos) << listing.out;
  // The member's time read back by the test's own reader (libzip).
  int error = 0;
  zip_t* archive = zip_open((dir / "packed.ZIP").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "a.txt", 0, &st), 0);
  EXPECT_EQ(st.mtime, kTime);
  zip_close(archive);
}

// Files up to the whole-file limit are deflated by pkzip itself, larger ones by libzip
// as it streams them: either way the member is deflated, marked as of maximum
// compression, with the file's permission bits, and every reader takes it.
TEST(Pkzip, DeflatesFilesOfEverySizeAlike) {
  TempDir dir;
  fs::create_directories(dir / "files");
  const std::size_t limit = static_cast<std::size_t>(tools::kWholeFileLimit);
  // The two sizes round the limit take the two ways of packing: exactly at the limit the file is
  // still read whole, one byte more and it is streamed. The size of "noise" is not used, since its
  // data comes from RandomBytes.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"empty", 0}, {"one", 1}, {"limit", limit}, {"above", limit + 1}, {"noise", 0}};
  for (const auto& [name, size] : sizes) {
    // A line is at least 20 bytes: 15 of text, 3 or more of the name and CR LF. So size / 20 + 1
    // lines are enough for the size wanted, and substr cuts them to it exactly. Size 0 makes one
    // line and cuts it to nothing.
    std::string text = Text("e|--0--2--3--| " + name, static_cast<int>(size / 20 + 1)).substr(0, size);
    WriteFile(dir / "files" / name, name == "noise" ? RandomBytes(3 << 20) : text);
    // The bits are set outright, so the modes expected below do not depend on the umask of whoever
    // runs the tests.
    fs::permissions(dir / "files" / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
  }
  fs::permissions(dir / "files" / "one", fs::perms::owner_all | fs::perms::group_read);
  RunResult r = RunTool(dir / "files", {Bin("pkzip").string(), "-ex", "..\\packed"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ExpectInfoZipAndPythonAccept(dir / "packed.ZIP");
  for (const ZipMember& m : testutil::ReadZip(dir / "packed.ZIP")) {
    // Even the empty file and the noise, which deflate cannot shrink, are marked as deflated.
    // There is no change to storing where that would be smaller.
    EXPECT_FALSE(m.stored) << m.name;
    EXPECT_EQ(m.data, ReadFile(dir / "files" / m.name)) << m.name;
  }
  RunResult headers = testutil::Run({"python3", "-c",
                                     "import sys, zipfile\n"
                                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                     "    print(i.filename, i.compress_type, i.flag_bits, i.create_system, "
                                     "oct(i.external_attr >> 16))",
                                     (dir / "packed.ZIP").string()});
  // Each line gives the method (8 is deflate), the flag bits (2 marks maximum compression), the
  // system (3 is Unix) and the mode from the upper 16 bits of the external attributes. 0o100644 is
  // a regular file with mode 644; "one" shows 740, so the bits come from the file and are no
  // constant.
  EXPECT_EQ(headers.out,
            "above 8 2 3 0o100644\n"
            "empty 8 2 3 0o100644\n"
            "limit 8 2 3 0o100644\n"
            "noise 8 2 3 0o100644\n"
            "one 8 2 3 0o100740\n")
      << headers.err;
}

TEST(Pkzip, ReplacesMembersOfTheSameNameAndKeepsTheOthers) {
  TempDir dir;
  fs::create_directories(dir / "files");
  // A.TXT differs from a.txt only in case. The archive file is found without regard to case, but
  // its members are matched exactly, so only a.txt may be replaced.
  WriteZip(dir / "G.ZIP", {{"a.txt", "old a"}, {"keep.txt", "kept"}, {"A.TXT", "other case"}});
  WriteFile(dir / "files" / "a.txt", "new a");
  WriteFile(dir / "files" / "b.txt", "new b");
  RunResult r = RunDoscmd(dir / "files", " /C pkzip -ex ..\\g > NUL");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<ZipMember> members = testutil::ReadZip(dir / "G.ZIP");
  // The replaced member keeps its place at the front, the untouched ones stay where they were, and
  // the new name goes to the end. The old order is thus preserved, not sorted again.
  EXPECT_EQ(Names(members), (std::vector<std::string>{"a.txt", "keep.txt", "A.TXT", "b.txt"}));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].data, "new a");
  EXPECT_EQ(members[1].data, "kept");
  EXPECT_EQ(members[3].data, "new b");
  // The name "g" with ".ZIP" added must lead to the existing G.ZIP. A second archive beside it
  // would mean that the lookup had missed the other case.
  EXPECT_FALSE(fs::exists(dir / "g.ZIP"));
}

// An update that only appends keeps the old archive's bytes as they are up to its
// members' end: libzip has them copied whole into the new file, then writes behind them.
TEST(Pkzip, AppendsToALargeArchive) {
  TempDir dir;
  fs::create_directories(dir / "files");
  std::mt19937 random(7);
  // Noise keeps the old archive at about 300000 bytes, so much more than a few headers has to be
  // carried over. No file shares its name, which makes this a pure append.
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  WriteZip(dir / "G.ZIP", {{"keep.bin", noise}});
  WriteFile(dir / "files" / "new.txt", "new");
  RunResult r = RunDoscmd(dir / "files", " /C pkzip -ex ..\\g > NUL");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<ZipMember> members = testutil::ReadZip(dir / "G.ZIP");
  EXPECT_EQ(Names(members), (std::vector<std::string>{"keep.bin", "new.txt"}));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].data, noise);
  EXPECT_EQ(members[1].data, "new");
}

TEST(Pkzip, WithNothingToAddWritesNoArchive) {
  TempDir dir;
  fs::create_directories(dir / "empty" / "sub");
  // A hidden file and a subdirectory are both things that pkzip passes over, so the directory
  // counts as empty although it is not.
  WriteFile(dir / "empty" / ".hidden", "x");
  RunResult r = RunTool(dir / "empty", {Bin("pkzip").string(), "-ex", "..\\new"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find("Nothing to do!\r\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "new.ZIP"));

  WriteZip(dir / "old.zip", {{"x", "y"}});
  // The bytes are compared, not the members: with nothing to add, an existing archive must not
  // even be rewritten with the same content.
  std::string before = ReadFile(dir / "old.zip");
  r = RunTool(dir / "empty", {Bin("pkzip").string(), "-ex", "..\\old.zip"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "old.zip"), before);
}

TEST(Pkzip, LeavesAFileThatIsNoArchiveAsItIs) {
  TempDir dir;
  fs::create_directories(dir / "files");
  WriteFile(dir / "files" / "a.txt", "a");
  WriteFile(dir / "notzip.zip", "plain text, no archive");
  RunResult r = RunTool(dir / "files", {Bin("pkzip").string(), "-ex", "..\\notzip.zip"});
  EXPECT_EQ(r.exit_code, 2);
  // Messages show the archive's name in capitals with the path as given. E11 stands for an
  // existing file that cannot be opened as an archive, E12 below for one that cannot be created
  // because its directory is missing.
  EXPECT_NE(r.out.find("PKZIP: (E11) Error! can't open ..\\NOTZIP.ZIP: "), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "notzip.zip"), "plain text, no archive");

  r = RunTool(dir / "files", {Bin("pkzip").string(), "-ex", "..\\nodir\\new"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("PKZIP: (E12) Error! can't create ..\\NODIR\\NEW.ZIP: path not found"), std::string::npos)
      << r.out;
  // The whole tree is compared after both failures, so a new archive, a new directory or a
  // temporary file left over would show.
  EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"files", "files/a.txt", "notzip.zip"}));
}

TEST(Pkzip, NeverPacksTheArchiveIntoItself) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  // The first run makes self.ZIP in the very directory being packed. The second finds it there as
  // an ordinary file and must leave it out, while it still updates the member a.
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunTool(dir.path(), {Bin("pkzip").string(), "-ex", "self"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
  }
  EXPECT_EQ(Names(testutil::ReadZip(dir / "self.ZIP")), (std::vector<std::string>{"a"}));
}

TEST(Archivers, RefuseBadCommandLines) {
  TempDir dir;
  fs::create_directories(dir / "d");
  WriteZip(dir / "g.zip", {{"a.tab", "a"}});
  const std::vector<std::string> refused[] = {
      {"pkunzip"},
      {"pkunzip", "g", "d"},
      {"pkunzip", "-x", "g", "d"},
      {"pkunzip", "-o", "g"},
      {"pkzip", "x"},
      {"pkzip", "-ex"},
      {"pkzip", "-ex", "a", "b"},
  };
  // Each command line is copied because its first word is replaced with the program's full path,
  // and the table is const.
  for (std::vector<std::string> argv : refused) {
    argv[0] = Bin(argv[0]).string();
    RunResult r = RunTool(dir.path(), argv);
    EXPECT_EQ(r.exit_code, 2) << argv.size();
    EXPECT_NE(r.out.find("Usage: "), std::string::npos) << r.out;
  }
  // The archive g.zip is a valid one and d exists, so only the command line can be the reason to
  // stop. Nothing may have been extracted or created by then.
  EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"d", "g.zip"}));
}

// ---- Damaged and hostile archives ----

TEST(Pkunzip, ReportsAnArchiveItCannotReadWithAnErrorLine) {
  TempDir start;
  MakeWorkDirs(start.path());
  WriteZip(start / "good.zip", {{"a.tab", Text("some text", 100)}, {"b.tab", Text("more text", 100)}});
  std::string bytes = ReadFile(start / "good.zip");
  // A ZIP archive keeps its central directory at the end, so the first half has local headers and
  // data but no list of members. The other three cases are text, a file of no bytes and no file at
  // all, and the same error line is expected for each.
  WriteFile(start / "cut.zip", bytes.substr(0, bytes.size() / 2));
  WriteFile(start / "text.zip", Text("this is no archive", 3));
  WriteFile(start / "empty.zip", "");
  for (const char* name : {"cut", "text", "empty", "missing"}) {
    RunResult r = RunDoscmd(start.path(), std::string(" /C pkunzip -o ") + name + " $\\b *.tab > out.t$$");
    EXPECT_EQ(r.exit_code, 2) << name;
    std::vector<std::string> lines = Lines(ReadFile(start / "out.t$$"));
    bool error_line = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("PKUNZIP: (E11) Error! can't open ");
    });
    EXPECT_TRUE(error_line) << name << ": " << ReadFile(start / "out.t$$");
    // The "Searching" line must not appear before the archive has been opened, since the importer
    // takes it as the start of the member list.
    EXPECT_TRUE(FromSearching(ReadFile(start / "out.t$$")).empty()) << name << ": no member lines";
    EXPECT_TRUE(fs::is_empty(start / "$" / "b")) << name;
  }
}

TEST(Pkunzip, ReportsADestinationThatIsNoDirectory) {
  TempDir start;
  WriteZip(start / "g.zip", {{"a.tab", "a"}});
  WriteFile(start / "file", "not a directory");
  // One name does not exist and the other is a file. Both get the same message, and it comes
  // before any "Searching" line, so the importer finds no members to work on.
  for (const char* dest : {"nodir", "file"}) {
    RunResult r = RunTool(start.path(), {Bin("pkunzip").string(), "-o", "g", dest, "*.tab"});
    EXPECT_EQ(r.exit_code, 2) << dest;
    EXPECT_NE(r.out.find("PKUNZIP: (E12) Error! can't find the directory " + std::string(dest) + "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(FromSearching(r.out).empty()) << r.out;
  }
  EXPECT_EQ(Tree(start.path()), (std::set<std::string>{"g.zip", "file"}));
}

// Changes the first occurrence of what in the archive's bytes.
void Patch(const fs::path& archive, std::string_view what, std::string_view with) {
  std::string bytes = ReadFile(archive);
  std::size_t at = bytes.find(what);
  ASSERT_NE(at, std::string::npos);
  // The new text must be as long as the old. With other lengths this would overwrite or keep the
  // wrong bytes and shift the offsets that the ZIP headers hold.
  bytes.replace(at, with.size(), with);
  WriteFile(archive, bytes);
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Stores the lowest byte first, as ZIP headers do: 1000 is 3E8 hex and becomes E8 03 00 00. The
  // caller must see to it that the four bytes from that position on exist.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(Pkunzip, WritesADamagedMemberNotAtAllAndGoesOn) {
  TempDir start;
  MakeWorkDirs(start.path());
  // The damaged member stands between two good ones, which shows that extraction goes on behind
  // it. It is stored, so its text can be found and changed in the archive's bytes; deflated data
  // would not contain it as written.
  WriteZip(start / "g.zip", {{"good.tab", "GOOD DATA", true}, {"bad.tab", "BAD DATA, BAD DATA", true}, {"last.tab", "L"}});
  Patch(start / "g.zip", "BAD DATA, BAD", "BAD DATA, BAX");  // the CRC no longer matches
  RunResult r = RunDoscmd(start.path(), " /C pkunzip -o g $\\b *.tab > g.t$$");
  EXPECT_EQ(r.exit_code, 2);
  std::vector<std::string> lines = FromSearching(ReadFile(start / "g.t$$"));
  ASSERT_EQ(lines.size(), 4u) << ReadFile(start / "g.t$$");
  EXPECT_EQ(lines[1], " Extracting: $\\b\\good.tab  ");
  EXPECT_TRUE(lines[2].starts_with("PKUNZIP: (W21) Warning! can't extract $\\b\\bad.tab: ")) << lines[2];
  EXPECT_EQ(lines[3], "  Inflating: $\\b\\last.tab  ");
  EXPECT_TRUE(Remainder(lines[2], 17).starts_with("rning! can't ")) << "the importer skips it";
  // bad.tab may not exist at all: its data is complete before the checksum is known to be wrong,
  // so whatever was written by then must have been removed.
  EXPECT_EQ(Tree(start / "$" / "b"), (std::set<std::string>{"good.tab", "last.tab"}));
}

TEST(Pkunzip, NeverWritesMoreThanAMemberDeclares) {
  TempDir start;
  MakeWorkDirs(start.path());
  WriteZip(start / "g.zip", {{"big.tab", std::string(8 << 20, 'x')}});
  // Both headers claim 1000 bytes; the deflated data holds 8 MiB.
  std::string bytes = ReadFile(start / "g.zip");
  ASSERT_TRUE(bytes.starts_with("PK\x03\x04"));
  // In a local header the uncompressed size lies 22 bytes from the signature, in a central one 24.
  // Both are changed alike, so the headers agree with each other and only the data contradicts
  // them. The archive has a single member, so its local header starts at byte 0.
  PutLe32(bytes, 22, 1000);
  std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  PutLe32(bytes, central + 24, 1000);
  WriteFile(start / "g.zip", bytes);
  RunResult r = RunTool(start.path(), {Bin("pkunzip").string(), "-o", "g", "$\\b", "*.tab"});
  EXPECT_EQ(r.exit_code, 2);
  std::vector<std::string> lines = FromSearching(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(lines[1].starts_with("PKUNZIP: (W21) Warning! can't extract $\\b\\big.tab: ")) << lines[1];
  EXPECT_TRUE(fs::is_empty(start / "$" / "b"));
}

// A start directory with its work directories, and a directory beside it that no
// extraction may touch.
struct Sandbox {
  Sandbox() {
    fs::create_directories(outside);
    MakeWorkDirs(start);
  }
  // The root must stay the first member. Members are initialised in the order they are declared,
  // and both paths are built from it; the constructor's body then makes the directories.
  TempDir root;
  fs::path start = root / "start";
  fs::path outside = root / "outside";
};

TEST(Pkunzip, KeepsEveryMemberInsideTheDestination) {
  Sandbox box;
  const fs::path& start = box.start;
  const fs::path& outside = box.outside;
  // An absolute path into the outside directory, which exists and can be written. A tool that used
  // the name as it stands would succeed, and the file would show in the tree.
  std::string absolute = (outside / "evil3.tab").string();
  // Each name tries another way out: parent directories with either separator, an absolute path, a
  // climb hidden behind a folder, and a drive letter. Only the last part of each is used, so
  // a/../../evil5.tab becomes evil5.tab. The names "." and ".." and the directory entries leave no
  // file name and are passed over without a listing line or an error.
  WriteZip(start / "g.zip", {{"../evil1.tab", "1"},
                             {"../../evil2.tab", "2"},
                             {absolute, "3"},
                             {"..\\..\\evil4.tab", "4"},
                             {"a/../../evil5.tab", "5"},
                             {"C:\\evil6.tab", "6"},
                             {"..", "dots"},
                             {".", "dot"},
                             {"../", ""},
                             {"../outside/", ""}});
  RunResult r = RunDoscmd(start, " /C pkunzip -o g $\\b *.* > g.t$$");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(FromSearching(ReadFile(start / "g.t$$")),
            (std::vector<std::string>{"Searching ZIP: G.ZIP", "  Inflating: $\\b\\evil1.tab  ", "  Inflating: $\\b\\evil2.tab  ",
                                      "  Inflating: $\\b\\evil3.tab  ", "  Inflating: $\\b\\evil4.tab  ",
                                      "  Inflating: $\\b\\evil5.tab  ", "  Inflating: $\\b\\evil6.tab  "}));
  // The tree is taken from the root above the start directory, so a file one or two levels too
  // high would be seen, as would one in the outside directory.
  EXPECT_EQ(Tree(box.root.path()), (std::set<std::string>{"outside", "start", "start/$", "start/$/b", "start/conv",
                                                      "start/g.zip", "start/g.t$$", "start/$/b/evil1.tab",
                                                      "start/$/b/evil2.tab", "start/$/b/evil3.tab", "start/$/b/evil4.tab",
                                                      "start/$/b/evil5.tab", "start/$/b/evil6.tab"}));
  EXPECT_EQ(ReadFile(start / "$" / "b" / "evil3.tab"), "3");
}

// A member that claims to be a symbolic link.
void WriteSymlinkZip(const fs::path& path, const std::string& name, const std::string& target) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // The source refers to the caller's string and does not copy it; the 0 says that libzip must not
  // free it. The data is read at zip_close, so the string has to live until then.
  zip_source_t* source = zip_source_buffer(archive, target.data(), target.size(), 0);
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
  ASSERT_GE(index, 0);
  // Unix permission and type bits belong in the upper 16 bits of the external attributes, hence
  // the shift. With S_IFLNK there, the member's data is by convention the path that the link
  // points to.
  ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
            0);
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(Pkunzip, WritesOnlyPlainFilesAndNeverThroughALink) {
  Sandbox box;
  const fs::path& start = box.start;
  const fs::path& outside = box.outside;
  WriteSymlinkZip(start / "link.zip", "link.tab", (outside / "target.txt").string());
  RunResult r = RunTool(start, {Bin("pkunzip").string(), "-o", "link", "$\\b", "*.tab"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(start / "$" / "b" / "link.tab")));
  // The link's target has become the file's text. A tool that obeyed the type bits would have made
  // a link out of the destination, which symlink_status above would show, as it does not follow
  // links.
  EXPECT_EQ(ReadFile(start / "$" / "b" / "link.tab"), (outside / "target.txt").string());

  WriteFile(outside / "victim.txt", "precious");
  // Here the link is already in the destination, under the member's name. Opening it for writing
  // would change victim.txt, so the link itself must be replaced with a new file.
  fs::create_symlink(outside / "victim.txt", start / "$" / "b" / "song.tab");
  WriteZip(start / "song.zip", {{"song.tab", "new"}});
  r = RunTool(start, {Bin("pkunzip").string(), "-o", "song", "$\\b", "*.tab"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(start / "$" / "b" / "song.tab")));
  EXPECT_EQ(ReadFile(start / "$" / "b" / "song.tab"), "new");
  EXPECT_EQ(Tree(outside), (std::set<std::string>{"victim.txt"}));
}

TEST(Pkunzip, GivesEveryMemberASafeCodePage437Name) {
  const std::string kLongText = Text("long enough to be deflated", 20);
  TempDir start;
  MakeWorkDirs(start.path());
  {
    int error = 0;
    zip_t* archive = zip_open((start / "names.zip").c_str(), ZIP_CREATE, &error);
    ASSERT_NE(archive, nullptr);
    // The flag tells libzip which encoding the given bytes are in, so the archive holds UTF-8 and
    // CP437 names side by side. Both must come out as CP437: C3 B6 in the first name and 94 in the
    // second end up as the same byte 94.
    const std::pair<const char*, zip_flags_t> names[] = {
        {"Mot\xC3\xB6rhead/Mot\xC3\xB6rhead - Ace.tab", ZIP_FL_ENC_UTF_8},
        {"Mot\x94rhead.crd", ZIP_FL_ENC_CP437},
        {"\xE6\x97\xA5\xE6\x9C\xAC.tab", ZIP_FL_ENC_UTF_8},
        {"a > x.tab", ZIP_FL_ENC_CP437},
        {"b | y.tab", ZIP_FL_ENC_CP437},
        {"c<z\"*?:.tab", ZIP_FL_ENC_CP437},
        {".hidden.tab", ZIP_FL_ENC_CP437},
        {"tab\x01\x7F.tab", ZIP_FL_ENC_CP437},
    };
    for (const auto& [name, flags] : names) {
      zip_source_t* source = zip_source_buffer(archive, kLongText.data(), kLongText.size(), 0);
      ASSERT_GE(zip_file_add(archive, name, source, flags), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
  }
  RunResult r = RunDoscmd(start.path(), " /C pkunzip -o names $\\b *.tab *.crd > names.t$$");
  EXPECT_EQ(r.exit_code, 0);
  // A character that cannot be kept becomes one "_", counted by character and not by byte: the six
  // bytes of the third name are two characters and give "__". Blanks, the marks > | < " * ? : and
  // the control byte 01 are replaced, as is a leading dot. 7F stays, being a printable character
  // in CP437.
  const std::vector<std::string> expected_names = {"Mot\x94rhead_-_Ace.tab", "Mot\x94rhead.crd", "__.tab", "a___x.tab",
                                                   "b___y.tab", "c_z____.tab", "_hidden.tab", "tab_\x7F.tab"};
  std::vector<std::string> expected = {"Searching ZIP: NAMES.ZIP"};
  for (const auto& name : expected_names) expected.push_back("  Inflating: $\\b\\" + name + "  ");
  EXPECT_EQ(FromSearching(ReadFile(start / "names.t$$")), expected);
  std::set<std::string> files(expected_names.begin(), expected_names.end());
  EXPECT_EQ(Tree(start / "$" / "b"), files);
  // Names containing > and | would have made extra files, had any part of the way taken them as
  // redirection. The full tree of the start directory excludes that.
  std::set<std::string> everything = {"$", "$/b", "conv", "names.zip", "names.t$$"};
  for (const auto& name : files) everything.insert("$/b/" + name);
  EXPECT_EQ(Tree(start.path()), everything) << "nothing redirected, nothing outside $\\b";
}

// Group names from a listing go into the tablature unpacking command unchanged: names that a shell would
// obey are plain words to doscmd.
TEST(Archivers, NamesFromAListingNeverRedirectOrRunAnything) {
  TempDir start;
  MakeWorkDirs(start.path());
  WriteZip(start / "inner.zip", {{"song.tab", "text"}});
  std::string inner = ReadFile(start / "inner.zip");
  fs::remove(start / "inner.zip");
  // The first two names carry marks that doscmd itself acts on or refuses, and the other two carry
  // marks of a Unix shell. Each inner archive is the same, so each group should give the same
  // song.tab.
  WriteZip(start / "OLGA.ZIP", {{"a > x.zip", inner},
                                {"b | touch pwned.zip", inner},
                                {"$(touch pwned)&c;d.zip", inner},
                                {"`touch pwned`.zip", inner}});
  RunResult one = RunDoscmd(start.path(), " /C pkunzip -o OLGA $ *.zip > OLGA.tx$");
  EXPECT_EQ(one.exit_code, 0);
  std::vector<std::string> groups = FromSearching(ReadFile(start / "OLGA.tx$"));
  ASSERT_EQ(groups.size(), 5u) << ReadFile(start / "OLGA.tx$");
  for (std::size_t g = 1; g < groups.size(); ++g) {
    // The importer's group name: 15 characters dropped, cut before the last '.'.
    std::string rest = Remainder(groups[g], 15);
    // For "a___x.zip  " this gives "a___x". The blanks in the member names have become "_", so the
    // group name stays one word when it is put into the command line below.
    std::string name = rest.substr(0, rest.rfind('.', rest.size() - 2));
    RunResult two = RunDoscmd(start.path(), " /C pkunzip -o $\\" + name + " $\\b *.crd *.tab *.pro *.num *.btab > OLGA.t$$");
    // Exit code 1 is right here: song.tab is found, but four of the five specs match nothing.
    EXPECT_EQ(two.exit_code, 1) << name;
    std::vector<std::string> tabs = FromSearching(ReadFile(start / "OLGA.t$$"));
    ASSERT_GE(tabs.size(), 2u) << name;
    EXPECT_EQ(tabs[1], "  Inflating: $\\b\\song.tab  ") << name;
  }
  EXPECT_EQ(Tree(start / "$"), (std::set<std::string>{"b", "b/song.tab", "a___x.zip", "b___touch_pwned.zip",
                                                      "$(touch_pwned)&c;d.zip", "`touch_pwned`.zip"}));
  // The five entries beyond the contents of $ are $ itself, conv, OLGA.ZIP, OLGA.tx$ and OLGA.t$$.
  // A file called pwned, or one made by a redirection, would raise the count.
  EXPECT_EQ(Tree(start.path()).size(), Tree(start / "$").size() + 5) << "only $, conv, the archive and two listings";
}

// ---- doscmd on its own, with a program that shows its arguments ----

class Doscmd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "work");
    // The script leaves the file "ran" as a trace that it was started, prints each argument in
    // brackets so that the splitting can be seen, and ends with 7. That is not the 1 with which
    // doscmd reports its own refusals, so the two cannot be confused.
    WriteFile(dir_ / "bin" / "echoargs",
              "#!/bin/sh\n"
              ": > ran\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
              "exit 7\n");
    fs::permissions(dir_ / "bin" / "echoargs", fs::perms::owner_all);
    // The entries are separated by ";" as in DOS. The script's directory comes first and the built
    // tools after it.
    path_ = (dir_ / "bin").string() + ";" + Bin("").string();
  }
  RunResult Tail(const std::string& tail) { return RunDoscmd(work(), tail, path_); }
  fs::path work() const { return dir_ / "work"; }
  // Tells whether the script was started, by the file that it leaves in its working directory.
  // Programs are kept in bin, so that directory holds only what a run made.
  bool Ran() const { return fs::exists(work() / "ran"); }

  TempDir dir_;
  std::string path_;
};

TEST_F(Doscmd, RunsTheProgramWithLiteralArgumentsAndPassesItsExitCodeOn) {
  // Only blanks divide the tail: the quotes do not hold "q r" together but stay in the two words
  // as ordinary characters. The missing pwned and pwned2 in the tree below show that no shell saw
  // the line.
  RunResult r = Tail(" /C echoargs a&b $(touch pwned) `touch pwned2` \"q r\" ;x 'y' > out.txt");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(work() / "out.txt"), "[a&b]\n[$(touch]\n[pwned)]\n[`touch]\n[pwned2`]\n[\"q]\n[r\"]\n[;x]\n['y']\n");
  EXPECT_EQ(Tree(work()), (std::set<std::string>{"out.txt", "ran"}));
}

TEST_F(Doscmd, JoinsSeveralArgumentsWithBlanks) {
  // The ">" hangs on the end of a word and its file name is the next argument. After joining, the
  // line reads as if it had been typed whole, so "two" is an argument and both.txt gets the
  // output.
  RunResult r = RunTool(work(), {Bin("doscmd").string(), "/C", "echoargs", "one", "two>", "both.txt"}, path_);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(ReadFile(work() / "both.txt"), "[one]\n[two]\n");
}

TEST_F(Doscmd, SendsOutputToTheNamedFileOrNowhere) {
  RunResult r = Tail(" /C echoargs x > nul");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Tree(work()), (std::set<std::string>{"ran"}));

  r = Tail(" /C echoargs x");
  EXPECT_EQ(r.out, "[x]\n");

  // The old file is longer than the new output and its name is in capitals. The redirection must
  // find it in spite of the case and empty it. The command also shows that no blanks are needed
  // round ">", and that ECHOARGS.EXE leads to the file echoargs.
  WriteFile(work() / "LIST.TX$", "an older and longer listing\n");
  r = Tail(" /C ECHOARGS.EXE y>list.tx$");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(ReadFile(work() / "LIST.TX$"), "[y]\n");
  EXPECT_FALSE(fs::exists(work() / "list.tx$"));
}

// As COMMAND.COM searches: the current directory with every extension first, then each
// PATH entry in turn with every extension. So PKZIP.EXE in the current directory wins
// over a pkzip (PKZIP.COM) along PATH, and an earlier PATH entry's .EXE over a later
// one's .COM.
TEST_F(Doscmd, FindsTheProgramPlaceByPlace) {
  auto program = [](const fs::path& file, std::string_view says) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "#!/bin/sh\necho " + std::string(says) + "\n");
    fs::permissions(file, fs::perms::owner_all);
  };
  program(work() / "PKZIP.EXE", "here");
  program(dir_ / "early" / "TOOL.EXE", "early");
  program(dir_ / "late" / "tool", "late");  // TOOL.COM on the host
  const std::string path = (dir_ / "early").string() + ";" + (dir_ / "late").string() + ";" + Bin("").string();
  // "tool" meets TOOL.EXE in the first directory and stops there, although a .COM comes later.
  // "tool.com" asks for that one extension, so the first directory has nothing to offer and the
  // second answers.
  const std::pair<std::string, std::string> cases[] = {
      {" /C pkzip", "here\n"},  // not build/bin's pkzip
      {" /C tool", "early\n"},
      {" /C tool.com", "late\n"},
  };
  for (const auto& [tail, out] : cases) {
    RunResult r = RunDoscmd(work(), tail, path);
    EXPECT_EQ(r.exit_code, 0) << tail << r.err;
    EXPECT_EQ(r.out, out) << tail;
  }
}

TEST_F(Doscmd, RefusesWhatItDoesNotRun) {
  // The batch file can be executed and would leave "ran" behind, so a refusal is told apart from a
  // failed start.
  WriteFile(work() / "job.bat", "#!/bin/sh\n: > ran\n");
  fs::permissions(work() / "job.bat", fs::perms::owner_all);
  // The table covers pipes, input from a file, two redirections, appending, a missing or different
  // switch, an empty command, batch files, unknown names and extensions, and a target that is
  // missing or cannot be made. The tree checked below must hold job.bat alone, so in "> a > b"
  // neither file may be left behind.
  const std::string refused[] = {
      " /C echoargs x | more",  " /C echoargs x < in",    " /C echoargs > a > b", " /C echoargs >> log",
      " echoargs x",            " /K echoargs",           " /C",                  " /C job",
      " /C job.bat",            " /C nosuch x",           " /C echoargs.txt",     " /C echoargs > nodir\\x.txt",
      " /C echoargs >",
  };
  for (const std::string& tail : refused) {
    RunResult r = Tail(tail);
    EXPECT_EQ(r.exit_code, 1) << tail;
    EXPECT_TRUE(r.err.starts_with("DOSCMD: ")) << tail << ": " << r.err;
    EXPECT_EQ(r.out, "") << tail;
    EXPECT_FALSE(Ran()) << tail;
    EXPECT_EQ(Tree(work()), (std::set<std::string>{"job.bat"})) << tail;
  }
  EXPECT_NE(Tail(" /C nosuch").err.find("Bad command or file name"), std::string::npos);
}

// Waits for the process, killing it when it has not ended within seconds.
RunResult WaitAtMost(testutil::ChildProcess& process, int seconds) {
  // A steady clock is used because setting the system time must not shorten or lengthen the wait.
  // The process is asked once more after the loop, since it may have ended during the last pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!process.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!process.Ended()) {
    // SIGKILL cannot be caught or ignored, so the Wait below returns and the test goes on to fail
    // instead of hanging.
    kill(process.pid(), SIGKILL);
    ADD_FAILURE() << "did not end within " << seconds << " s";
  }
  return process.Wait();
}

// Interrupted, doscmd ends its program first and then itself by the same signal: no
// program is left writing behind it.
TEST_F(Doscmd, AnEndingSignalEndsTheProgramAndThenDoscmdBySignal) {
  // The shell notes that it has started and then becomes sleep through exec, which leaves one
  // process to end instead of a shell with a child. The full path is needed because PATH is in DOS
  // form here. Its 30 seconds are longer than the 10 allowed below, so it cannot end in time by
  // itself.
  WriteFile(dir_ / "bin" / "slow", "#!/bin/sh\n: > started\nexec /bin/sleep 30\n");
  fs::permissions(dir_ / "bin" / "slow", fs::perms::owner_all);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    testutil::RunOptions options;
    options.cwd = work();
    options.env = {{"PATH", path_}};
    testutil::ChildProcess doscmd({Bin("doscmd").string(), " /C slow > out.txt"}, options);
    // Waits up to about 10 seconds (5000 times 2 ms) for the program's mark. A signal sent earlier
    // might reach doscmd before it has a program to end.
    for (int wait = 0; wait < 5000 && !fs::exists(work() / "started"); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(work() / "started")) << "signal " << signal;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the program is sleeping by now
    kill(doscmd.pid(), signal);
    RunResult r = WaitAtMost(doscmd, 10);
    // The exit code follows the shell's way of showing a death by signal: 130 for SIGINT, 143 for
    // SIGTERM, 129 for SIGHUP.
    EXPECT_EQ(r.exit_code, 128 + signal);
    EXPECT_EQ(testutil::EndSessionProcesses(doscmd.pid()), std::vector<std::string>{}) << "signal " << signal;
    // Without this the next round would find the old mark and send its signal too early.
    fs::remove(work() / "started");
  }
}

// ---- Free space, on a small file system of the test's own ----

// A 1 MiB tmpfs, unmounted again at the end; skipped where mounting is not allowed.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disk());
    if (mount("tmpfs", disk().c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); run as root";
    // Set only after a mount that worked. TearDown runs after a skipped SetUp too, and must then
    // not try to unmount.
    mounted_ = true;
  }
  void TearDown() override {
    // MNT_DETACH takes the file system out of the tree at once, even if something still has a file
    // open there. This happens before the temporary directory, the fixture's member, is destroyed.
    if (mounted_) umount2(disk().c_str(), MNT_DETACH);
  }
  fs::path disk() const { return dir_ / "disk"; }
  std::uint64_t Free() const {
    struct statvfs st;
    statvfs(disk().c_str(), &st);
    // Counts the blocks open to ordinary users, in units of f_frsize. The cast comes first, so
    // that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(SmallDisk, AZipBombIsRefusedBeforeAnythingIsWritten) {
  // 64 MiB of zeros are 64 times what the disk holds, yet deflate to far less than 1 MiB. The
  // small member behind it shows that the refusal concerns one member and not the run.
  WriteZip(dir_ / "bomb.zip", {{"bomb.tab", std::string(64 << 20, '\0')}, {"small.tab", "ok"}});
  ASSERT_LT(fs::file_size(dir_ / "bomb.zip"), 1u << 20) << "the archive itself is small";
  std::uint64_t free_before = Free();
  RunResult r = RunTool(dir_.path(), {Bin("pkunzip").string(), "-o", "bomb", "disk", "*.tab"});
  EXPECT_EQ(r.exit_code, 2);
  std::vector<std::string> lines = FromSearching(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[1].starts_with("PKUNZIP: (W22) Warning! can't extract disk\\bomb.tab: not enough disk space"))
      << lines[1];
  EXPECT_TRUE(Remainder(lines[1], 17).starts_with("rning! can't ")) << "the importer skips it";
  EXPECT_EQ(lines[2], "  Inflating: disk\\small.tab  ");
  EXPECT_EQ(Tree(disk()), (std::set<std::string>{"small.tab"}));
  // The margin of 64 KiB covers small.tab and what the file system needs for it. More than that
  // missing would mean that part of the bomb had stayed.
  EXPECT_GE(Free() + 64 * 1024, free_before);
}

TEST_F(SmallDisk, AFailedPkzipLeavesNoHalfArchive) {
  fs::create_directories(dir_ / "files");
  // Two MiB of noise cannot fit on a disk of one, whatever the compression. The file lies outside
  // the small disk, as does out.txt, so that only the archive runs out of room and the report can
  // still be written.
  WriteFile(dir_ / "files" / "noise.bin", RandomBytes(2 << 20));  // does not compress
  WriteZip(disk() / "old.zip", {{"x", "old"}});
  std::string before = ReadFile(disk() / "old.zip");
  // The first name updates an archive that exists, the second would create one. In both cases
  // old.zip alone may remain, which also rules out a temporary file.
  for (std::string name : {"old.zip", "new"}) {
    RunResult r = RunDoscmd(dir_ / "files", " /C pkzip -ex " + (disk() / name).string() + " > ..\\out.txt");
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("PKZIP: (E15) Error! can't write "), std::string::npos)
        << ReadFile(dir_ / "out.txt");
    EXPECT_EQ(Tree(disk()), (std::set<std::string>{"old.zip"})) << name;
    EXPECT_EQ(ReadFile(disk() / "old.zip"), before);
  }
}

// pkzip interrupted as its temporary file appears, or part way through writing it: the
// archive it updates is as it was (or, when pkzip came first, complete and new), and
// nothing else is left beside it. pkzip is stopped while the signal is sent, so that
// where it stood is known.
TEST(Pkzip, AnInterruptLeavesTheOldArchiveOrACompleteNewOneAndNothingElse) {
  TempDir dir;
  fs::create_directories(dir / "files");
  WriteFile(dir / "files" / "noise.bin", RandomBytes(4 << 20));  // some time to pack and write
  const std::set<std::string> tree = {"G.ZIP", "files", "files/noise.bin"};
  // The size of the file beside the archive, -1 while there is none.
  auto beside = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name == "G.ZIP" || name == "files") continue;
      const std::uintmax_t size = fs::file_size(entry.path(), ec);
      // The file may vanish between being listed and being measured, when pkzip renames or removes
      // it. That counts as size 0 here and not as an error, since the caller looks again.
      return ec ? std::intmax_t{0} : static_cast<std::intmax_t>(size);
    }
    return std::intmax_t{-1};
  };
  // With 0 the moment sought is the temporary file's first appearance, as its size counts as -1
  // before that. With 1 MiB it is part way through, since the noise makes a file of about 4 MiB.
  for (std::intmax_t written : {std::intmax_t{0}, std::intmax_t{1} << 20}) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE("at " + std::to_string(written) + " bytes of the temporary file, signal " + std::to_string(signal));
      bool hit = false;  // stopped at the moment sought; a loaded machine may miss it
      for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
        // The archive is written anew for each attempt, because an earlier pkzip may have finished
        // and replaced it.
        WriteZip(dir / "G.ZIP", {{"old.txt", "old"}});
        const std::string before = ReadFile(dir / "G.ZIP");
        testutil::RunOptions options;
        options.cwd = dir / "files";
        testutil::ChildProcess pkzip({Bin("pkzip").string(), "-ex", "..\\g"}, options);
        const bool stopped =
            pkzip.StopWhen([&] { return beside() >= written || ReadFile(dir / "G.ZIP") != before; });
        // A changed archive means that the temporary file had already taken its place before pkzip
        // was stopped. The attempt then does not count as a hit, but the checks below still hold
        // it to a complete new archive.
        const bool renamed = ReadFile(dir / "G.ZIP") != before;
        hit = stopped && !renamed && beside() >= written;
        if (stopped) {
          // A signal sent to a stopped process waits until it runs again. So pkzip meets it at the
          // very point where it was stopped, and not some unknown time later.
          kill(pkzip.pid(), signal);
          pkzip.Resume();
        }
        RunResult r = WaitAtMost(pkzip, 10);
        EXPECT_EQ(Tree(dir.path()), tree);
        // When the signal was sent, pkzip must end by it even if the new archive was already in
        // place. Otherwise it was not stopped and must have succeeded.
        EXPECT_EQ(r.exit_code, stopped ? 128 + signal : 0);
        if (renamed) {
          EXPECT_EQ(Names(testutil::ReadZip(dir / "G.ZIP")), (std::vector<std::string>{"old.txt", "noise.bin"}));
          ExpectInfoZipAndPythonAccept(dir / "G.ZIP");
        } else {
          EXPECT_EQ(ReadFile(dir / "G.ZIP"), before);
        }
      }
      // Without a hit the round would have tested only runs that finished, so missing the moment
      // five times is a failure and not a pass.
      EXPECT_TRUE(hit) << "never stopped there in 5 runs";
    }
  }
}

// Under a limit on its address space that grows step by step from what the program
// cannot even start with: each pkzip run either updates an archive larger than the
// limit (so it never holds the archive) or reports that it could not and leaves the
// archive as it was; never an abort, never a file left beside it.
TEST(Pkzip, UnderAMemoryLimitUpdatesALargerArchiveOrReportsAndLeavesItAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
  TempDir dir;
  fs::create_directories(dir / "files");
  const std::string noise = RandomBytes(24 << 20);
  // The big member is stored and cannot shrink, so the archive is a little over 24 MiB. The loop's
  // limits stay below 24 MiB, and a pkzip that held the whole archive in memory could not succeed
  // under any of them.
  WriteZip(dir / "G.ZIP", {{"a.txt", "old a"}, {"big.bin", noise, true}});
  const std::string before = ReadFile(dir / "G.ZIP");
  WriteFile(dir / "files" / "a.txt", "new a");  // replaced: every member after it is copied
  const std::set<std::string> tree = {"G.ZIP", "files", "files/a.txt"};
  bool reported = false;
  bool updated = false;
  for (int kib = 1024; kib < 24 << 10 && !updated; kib += 128) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    // The shell sets its own limit and then becomes pkzip through exec, which keeps the limit and
    // makes the exit code pkzip's own. The program's path is passed as $0 and so needs no quoting
    // inside the script.
    RunResult r = RunTool(dir / "files", {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" -ex '..\\g'",
                                          Bin("pkzip").string()});
    EXPECT_EQ(Tree(dir.path()), tree);
    // Not started: the loader could not map the libraries, or a static program's start-up
    // found no memory for its first pages (SIGSEGV before any output).
    if ((r.exit_code == 127 || r.exit_code == 128 + SIGSEGV) && r.out.empty()) {
      EXPECT_EQ(ReadFile(dir / "G.ZIP"), before);
      continue;
    }
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 2) << r.exit_code << "\n" << r.out << r.err;
    if (r.exit_code == 2) {
      EXPECT_NE(r.out.find("PKZIP: (E1"), std::string::npos) << r.out;
      EXPECT_EQ(ReadFile(dir / "G.ZIP"), before);
      // Only a run that printed its opening line counts as one that started and then ran out of
      // memory. An error report without it does not count towards the check after the loop.
      reported = reported || r.out.starts_with("PKZIP  compressor");
      continue;
    }
    std::vector<ZipMember> members = testutil::ReadZip(dir / "G.ZIP");
    ASSERT_EQ(Names(members), (std::vector<std::string>{"a.txt", "big.bin"}));
    EXPECT_EQ(members[0].data, "new a");
    // Written as a plain truth value, because EXPECT_EQ would print both 24 MiB strings if they
    // differed.
    EXPECT_TRUE(members[1].data == noise);
    updated = true;
  }
  // Both outcomes must have been seen on the way up. If each run failed, or the first one worked,
  // the checks inside the loop would pass without having tested the other case.
  EXPECT_TRUE(reported) << "no run started and then ran out of memory";
  EXPECT_TRUE(updated) << "no run updated the archive in less memory than its size";
}

// Under any limit on their address space, doscmd and the pkunzip it runs either do the
// work or end with an error report: never an abort. Each case runs at growing limits
// until one run does the work, and must have reported running out on the way.
TEST(Archivers, UnderAnyMemoryLimitDoscmdAndPkunzipReportRatherThanAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
  TempDir start;
  std::vector<ZipMember> members;
  // The random data does not matter here, the number of members does: 300 of them make the
  // archive's directory and the listing a real demand on memory.
  for (int i = 0; i < 300; ++i) members.push_back({"song" + std::to_string(i) + ".tab", RandomBytes(4000)});
  WriteZip(start / "g.zip", members);
  // A PATH directory of many names, which doscmd reads whole to find echo in it.
  fs::create_directory(start / "many");
  for (int i = 0; i < 5000; ++i) WriteFile(start / "many" / ("f" + std::to_string(i)), "");
  fs::create_symlink("/bin/echo", start / "many" / "echo");
  // The pointer to member selects where the report is expected, as doscmd writes its own to
  // standard error and pkunzip to standard output.
  struct Case {
    const char* tail;
    std::string path;
    std::string RunResult::*stream;
    const char* report;
  };
  const Case cases[] = {
      {"/C echo hi", (start / "many").string(), &RunResult::err, "DOSCMD: not enough memory\n"},
      {"/C pkunzip -o g d", "", &RunResult::out, "PKUNZIP: (E1"},
  };
  for (const Case& c : cases) {
    bool reported = false;
    bool done = false;
    // Steps of 16 KiB from 1 MiB to just under 12 MiB move the point of failure a little each
    // time, so that memory runs out at many different places in the programs.
    for (int kib = 1024; kib < 12 << 10 && !done; kib += 16) {
      SCOPED_TRACE(std::string(c.tail) + " under ulimit -v " + std::to_string(kib));
      // The destination starts empty for each run. Members extracted by a run that failed later
      // would otherwise add to the count of 300 taken at the end.
      fs::remove_all(start / "d");
      fs::create_directory(start / "d");
      RunResult r = RunTool(start.path(), {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" \"$1\"",
                                           Bin("doscmd").string(), c.tail},
                            c.path);
      // An exception that nobody catches ends in abort, that is exit code 128 + 6 = 134, and the
      // message looked for below comes from the C++ library. Both are checked in case one of them
      // is lost on the way through doscmd.
      ASSERT_NE(r.exit_code, 128 + SIGABRT) << r.out << r.err;
      ASSERT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
      reported = reported || (r.*c.stream).find(c.report) != std::string::npos;
      done = r.exit_code == 0;
    }
    EXPECT_TRUE(reported) << c.tail << ": no run started and then ran out of memory";
    EXPECT_TRUE(done) << c.tail << ": no run did the work";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(start / "d"), fs::directory_iterator()), 300);
}

TEST(Pkunzip, AMemberWhoseWriteFailsIsNotLeftHalfWritten) {
  TempDir start;
  MakeWorkDirs(start.path());
  // One MiB of noise goes far over the limit of 100 blocks, whether a shell counts them as 512 or
  // 1024 bytes, while small.tab stays well under it. An ignored signal stays ignored across exec,
  // so pkunzip gets an error from the write and is not killed.
  WriteZip(start / "g.zip", {{"big.tab", RandomBytes(1 << 20)}, {"small.tab", "ok"}});
  // Files of at most 100 blocks, and the signal of a larger write ignored: the write
  // of the big member fails part way with EFBIG.
  RunResult r = RunTool(start.path(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" -o g '$\\b' '*.tab'",
                                       Bin("pkunzip").string()});
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  std::vector<std::string> lines = FromSearching(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[1].starts_with("PKUNZIP: (W23) Warning! can't extract $\\b\\big.tab: write failed")) << lines[1];
  // The limit applies to each file by itself, so the next member can still be written, and the run
  // goes on to it after the failure.
  EXPECT_EQ(lines[2], "  Inflating: $\\b\\small.tab  ");
  EXPECT_EQ(Tree(start / "$" / "b"), (std::set<std::string>{"small.tab"}));
}

}  // namespace
