/*
 * Checks DOS names against real files: resolving them to host paths, expanding them and searching
 * a path list, with wildcard matching tested on plain strings. The fixture fills a temporary
 * directory, and relative names reach its files because that is the current directory. Resolving
 * and searching read the disk, whereas matching and expansion look up no files, so names there
 * need not exist.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class DosNameTest : public testutil::InTempDir {
 protected:
  DosNameTest() {
    MakeFile("DATA/album.T");
    MakeFile("song.btab");
    // Three entries that differ only in case, so the host file system must be case-sensitive. In
    // byte order MIX.TXT comes first, as capitals sort before small letters.
    MakeFile("mix/MIX.TXT");
    MakeFile("mix/Mix.txt");
    MakeFile("mix/mix.txt");
    MakeFile("bin/pkunzip", "#!/bin/sh\n", 0755);
    MakeFile("bin/readme", "text", 0644);
    MakeFile("bin/ZIP.EXE", "#!/bin/sh\n", 0755);
    MakeFile("bin/tool", "#!/bin/sh\n", 0755);
    // A directory under the program's DOS name, beside the executable tool: LookupProgram finds it
    // first and must go on to the stem.
    fs::create_directories("bin/TOOL.EXE");
  }
};

// HostName::missing is not compared, so the row for data\New.T checks only that the path is kept
// and parent_missing stays false.
struct NameCase {
  const char* dos_name;
  bool program;  // resolved as a program name
  const char* host_path;
  bool parent_missing;
};

TEST_F(DosNameTest, ResolvesEachComponentAsDosWould) {
  // ".." is passed through without a lookup, hence DATA/../DATA in the result. After NOPE is
  // missing, later components are appended unread. README.EXE does reach readme through its stem,
  // but without execute permission the name stays as written.
  const NameCase cases[] = {
      {"DATA\\album.t", false, "DATA/album.T", false},
      {"data\\ALBUM.T", false, "DATA/album.T", false},
      {"data/album.t", false, "DATA/album.T", false},
      {"song.btab  ", false, "song.btab", false},
      {"DATA  \\album.t ", false, "DATA/album.T", false},
      {"DATA\\..\\data\\album.t", false, "DATA/../DATA/album.T", false},
      {"data\\\\album.t", false, "DATA/album.T", false},
      // An exact match wins; otherwise the first match in byte order.
      {"mix\\mix.txt", false, "mix/mix.txt", false},
      {"mix\\Mix.txt", false, "mix/Mix.txt", false},
      {"mix\\mIx.TxT", false, "mix/MIX.TXT", false},
      // Missing components are kept as written.
      {"data\\New.T", false, "DATA/New.T", false},
      {"NOPE\\x.t", false, "NOPE/x.t", true},
      {"data\\Nope\\Sub\\x", false, "DATA/Nope/Sub/x", true},
      // Program names: X.EXE / X.COM also find the host executable x.
      {"bin\\PKUNZIP.EXE", true, "bin/pkunzip", false},
      {"BIN\\pkunzip.com", true, "bin/pkunzip", false},
      {"bin\\PKUNZIP", true, "bin/pkunzip", false},
      {"bin\\PKUNZIP.EXE", false, "bin/PKUNZIP.EXE", false},
      {"bin\\zip.exe", true, "bin/ZIP.EXE", false},
      {"bin\\README.EXE", true, "bin/README.EXE", false},  // not executable
      {"bin\\tool.exe", true, "bin/tool", false},          // a directory is no program
      {"bin\\tool.exe", false, "bin/TOOL.EXE", false},
  };
  for (const NameCase& c : cases) {
    HostName host = c.program ? ResolveProgram(c.dos_name) : ResolveName(c.dos_name);
    EXPECT_EQ(host.path, c.host_path) << c.dos_name;
    EXPECT_EQ(host.parent_missing, c.parent_missing) << c.dos_name;
  }
}

TEST_F(DosNameTest, HostAbsolutePathsAreLookedUpToo) {
  std::string root = dir_.path().string();
  EXPECT_EQ(ResolveName(root + "/data\\ALBUM.T").path, root + "/DATA/album.T");
  EXPECT_EQ(ResolveProgram(root + "/bin\\PKUNZIP.EXE").path, root + "/bin/pkunzip");
  // There are no components to look up, so the starting path is the whole answer.
  EXPECT_EQ(ResolveName("/").path, "/");
}

// The base directory is taken as given, even where a DOS lookup would change it (a
// trailing blank, a case that only matches another entry); the rest is looked up in it.
TEST_F(DosNameTest, ResolvesUnderAHostDirectoryTakenAsItIs) {
  // Two bases that differ in case and end in a blank, which Split would strip if the base went
  // through it.
  fs::create_directories("Base /data");
  MakeFile("base /SONGS.a");
  EXPECT_EQ(ResolveNameIn("Base ", "DATA\\x").path, "Base /data/x");
  EXPECT_EQ(ResolveNameIn("base ", "songs.A").path, "base /SONGS.a");
  EXPECT_EQ(ResolveNameIn("mix", "MIX.txt").path, "mix/MIX.TXT");
  HostName missing = ResolveNameIn("Base ", "nope\\x");
  EXPECT_EQ(missing.path, "Base /nope/x");
  EXPECT_TRUE(missing.parent_missing);
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatchTest, MatchesAsDosDoes) {
  // In A*S.ZIP the star first stops before the first "s" of "class"; "." then fails against the
  // second, so Glob resumes one character on and matches. NAME.* matches "name" only through the
  // second try, with ".*" cut off.
  const WildcardCase cases[] = {
      {"*.*", "A-CLASS.ZIP", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.ZIP", "a-class.zip", true},
      {"*.zip", "C_X.ZIP", true},
      {"*.ZIP", "a.zip.bak", false},
      {"*.ZIP", "ZIP", false},
      {"?.ZIP", "A.ZIP", true},
      {"?.ZIP", "AB.ZIP", false},
      {"?.ZIP", ".ZIP", false},
      {"A*S.ZIP", "a-class.zip", true},
      {"*a*", "BANANA", true},
      {"*.tab", "x.btab", false},
      {"*.btab", "X.BTAB", true},
      {"*.crd", "song.crd1", false},
      {"NAME.*", "name", true},
      {"NAME.*", "NAMES", false},
      {"*", "anything.at.all", true},
      {"abc", "ABD", false},
  };
  for (const WildcardCase& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

TEST_F(DosNameTest, ExpandsTheNameTextually) {
  std::string base = "C:";
  for (char c : dir_.path().string()) base += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  // A ".." removes the component before it, and at the root there is nothing to remove, so
  // "\..\.." ends as "C:\". Absolute names ignore the current directory.
  const std::pair<const char*, std::string> cases[] = {
      {"bin\\PKUNZIP.EXE", base + "\\BIN\\PKUNZIP.EXE"},
      {".\\x\\..\\y", base + "\\Y"},
      {"a/./b/", base + "\\A\\B"},
      {"/x/bin\\PKUNZIP.EXE", "C:\\X\\BIN\\PKUNZIP.EXE"},
      {"\\..\\..", "C:\\"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ExpandFullPath(name), expected) << name;
}

TEST_F(DosNameTest, SearchPathTriesTheNameThenEachEntry) {
  fs::create_directories("first/PKUNZIP.EXE");  // a directory does not count
  MakeFile("second/pkunzip", "#!/bin/sh\n", 0755);
  MakeFile("third/PKZIP.EXE");
  std::string second = (dir_.path() / "second").string();

  // "nowhere" is missing and gets skipped, and ":" ends it just as ";" would. The result keeps the
  // entry as spelled, with "\" added.
  EXPECT_EQ(SearchPath("PKUNZIP.EXE", "first;nowhere:" + second), second + "\\PKUNZIP.EXE");
  EXPECT_EQ(SearchPath("PKUNZIP.EXE", "first\\;second\\"), "second\\PKUNZIP.EXE");
  // The empty entry between the two semicolons is skipped; it does not stand for the current
  // directory or end the search.
  EXPECT_EQ(SearchPath("PKZIP.EXE", "first;;third"), "third\\PKZIP.EXE");
  EXPECT_EQ(SearchPath("PKUNZIP.EXE", "first;third"), "");
  EXPECT_EQ(SearchPath("PKUNZIP.EXE", ""), "");
  // The current directory comes first.
  EXPECT_EQ(SearchPath("SONG.BTAB", "third"), "SONG.BTAB");

  // The name found mixes "/" from the host path with the added "\", and ExpandFullPath must accept
  // both.
  std::string found = SearchPath("PKUNZIP.EXE", second);
  EXPECT_NE(ExpandFullPath(found).find("PKUNZIP.EXE"), std::string::npos) << ExpandFullPath(found);
}

TEST_F(DosNameTest, SearchPathForSeveralNamesGoesPlaceByPlace) {
  MakeFile("X.BAT");
  MakeFile("first/Y.BAT");
  MakeFile("second/y", "#!/bin/sh\n", 0755);
  const std::vector<std::string> x = {"X.COM", "X.EXE", "X.BAT"};
  const std::vector<std::string> y = {"Y.COM", "Y.EXE", "Y.BAT"};
  EXPECT_EQ(SearchPath(x, "second").dos_name, "X.BAT");               // the current directory first
  // Place outranks name order: second/y would answer to Y.COM, the first name, but all three names
  // are tried in "first" before that.
  EXPECT_EQ(SearchPath(y, "first;second").dos_name, "first\\Y.BAT");  // then entry by entry
  EXPECT_EQ(SearchPath(y, "third").dos_name, "");
  // y is Y.COM on the host; the host path is what ResolveProgram answers.
  const FoundProgram found = SearchPath(y, "second;first");
  EXPECT_EQ(found.dos_name, "second\\Y.COM");
  EXPECT_EQ(found.host_path, "second/y");
  EXPECT_EQ(found.host_path, ResolveProgram(found.dos_name).path);
  // Of several names that differ in case only, the first in byte order, as ResolveProgram.
  MakeFile("cases/z.Com");
  // None is spelled Z.COM exactly, so byte order decides: "Z" sorts before "z", then "O" before
  // "o", which leaves Z.cOM first.
  MakeFile("cases/Z.cOM");
  MakeFile("cases/Z.com");
  const std::vector<std::string> z = {"Z.COM", "Z.EXE", "Z.BAT"};
  EXPECT_EQ(SearchPath(z, "cases").host_path, "cases/Z.cOM");
  EXPECT_EQ(ResolveProgram("cases\\Z.COM").path, "cases/Z.cOM");
}

}  // namespace
}  // namespace dos
