#include "tools/member_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tools {
namespace {

struct NameCase {
  std::string stored;
  bool utf8;
  std::optional<std::string> expected;
};

TEST(SafeMemberName, DropsPathsAndReplacesCharactersThatAreNotSafe) {
  const NameCase cases[] = {
      {"SONG.TAB", false, "SONG.TAB"},
      {"Back_In_Black.crd", false, "Back_In_Black.crd"},
      {"songs/beatles/Help.crd", false, "Help.crd"},
      {"songs\\beatles\\Help.crd", false, "Help.crd"},
      {"../../etc/passwd", false, "passwd"},
      {"/etc/cron.d/evil", false, "evil"},
      {"C:\\AUTOEXEC.BAT", false, "AUTOEXEC.BAT"},
      {"C:evil.tab", false, "C_evil.tab"},
      {"a > x.tab", false, "a___x.tab"},
      {"b | y.tab", false, "b___y.tab"},
      {"c<d\"e*f?g.tab", false, "c_d_e_f_g.tab"},
      {std::string("t\x01\x1f\tx.tab"), false, "t___x.tab"},
      {".hidden.tab", false, "_hidden.tab"},
      {"dir/.profile", false, "_profile"},
      {"...", false, "_.."},
      {"$&;`(x).tab", false, "$&;`(x).tab"},  // nothing special to DOS or to doscmd
      {"Mot\x94rhead.tab", false, "Mot\x94rhead.tab"},  // code page 437 kept
      {"dir/", false, std::nullopt},
      {"", false, std::nullopt},
      {".", false, std::nullopt},
      {"a/..", false, std::nullopt},
      {"a/.", false, std::nullopt},
      {"Mot\xC3\xB6rhead.tab", true, "Mot\x94rhead.tab"},
      {"\xC3\xA9t\xC3\xA9/Caf\xC3\xA9.crd", true, "Caf\x82.crd"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.tab", true, "__.tab"},  // no such characters in code page 437
      {"\xE2\x80\xA8x.tab", true, "_x.tab"},
      {"Mot\xC3\xB6rhead.tab", false, "Mot\xC3\xB6rhead.tab"},  // not flagged UTF-8: bytes kept
  };
  for (const NameCase& c : cases) EXPECT_EQ(SafeMemberName(c.stored, c.utf8), c.expected) << c.stored;
}

// Each name in turn, as pkunzip asks for it and takes it once the member is written.
TEST(RunNames, GivesEveryLaterMemberOfATakenNameANumberedFormOfIt) {
  const std::pair<const char*, const char*> steps[] = {
      {"SONG.CRD", "SONG.CRD"},
      {"SONG.CRD", "SONG(2).CRD"},
      {"song.crd", "song(3).crd"},  // only the case differs
      {"Song(2).crd", "Song(2)(2).crd"},
      {"SONG(5).CRD", "SONG(5).CRD"},
      {"SONG.CRD", "SONG(4).CRD"},
      {"SONG.CRD", "SONG(6).CRD"},  // (5) is taken
      {"X.btab", "X.btab"},
      {"x.BTAB", "x(2).BTAB"},
      {"a.b.tab", "a.b.tab"},
      {"A.B.TAB", "A.B(2).TAB"},  // before the last '.'
      {"README", "README"},
      {"readme", "readme(2)"},
      {"\x82t\x82.crd", "\x82t\x82.crd"},
      {"\x82T\x82.CRD", "\x82T\x82(2).CRD"},
      {"\x90t\x82.crd", "\x90t\x82.crd"},  // code page 437 letters are not folded
  };
  RunNames names;
  for (const auto& [name, expected] : steps) {
    std::string distinct = names.Distinct(name);
    EXPECT_EQ(distinct, expected) << name;
    names.Take(distinct);
  }
}

// A name longer than the importer can read back from a listing is cut before its last
// '.', the number too, so the kind and a .btab's bass mark stay.
TEST(RunNames, CutsALongNameBeforeItsExtension) {
  const std::string a(240, 'a');
  const std::pair<std::string, std::string> steps[] = {
      {std::string(98, 'n'), std::string(98, 'n')},  // the longest kept whole
      {a + ".crd", std::string(94, 'a') + ".crd"},
      {a + ".btab", std::string(93, 'a') + ".btab"},
      {a + "b.crd", std::string(91, 'a') + "(2).crd"},  // cut to the same name as the one before
      {a + "c.CRD", std::string(91, 'a') + "(3).CRD"},
      {a, std::string(98, 'a')},                             // no extension
      {"x." + a, ("x." + a).substr(0, 98)},                   // an extension that leaves no room
      {std::string(97, 's') + ".tab", std::string(94, 's') + ".tab"},
  };
  RunNames names;
  for (const auto& [name, expected] : steps) {
    std::string distinct = names.Distinct(name);
    EXPECT_EQ(distinct, expected) << name;
    EXPECT_LE(distinct.size(), kLongestMemberName);
    names.Take(distinct);
  }
}

// A name that is asked for but never taken (its member failed) stays free.
TEST(RunNames, ANameNotTakenStaysFree) {
  RunNames names;
  names.Take("SONG.CRD");
  EXPECT_EQ(names.Distinct("SONG.CRD"), "SONG(2).CRD");
  EXPECT_EQ(names.Distinct("song.crd"), "song(2).crd");
  EXPECT_EQ(names.Distinct("TUNE.CRD"), "TUNE.CRD");
}

}  // namespace
}  // namespace tools
