// tabimprt's conversion run end to end: OLGA-style archives made here are converted by
// the built programs, and the import archive is read back with Info-ZIP unzip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

using testutil::ClosingScreen;
using testutil::DosLines;
using testutil::ImportEntry;
using testutil::ImportGroup;
using testutil::ImportSandbox;
using testutil::ZipMember;
namespace fs = std::filesystem;

// Only the archives and what the user put there remain after a run.
void ExpectNoWorkFiles(const ImportSandbox& box, const std::vector<std::string>& expected) {
  EXPECT_EQ(box.Entries(), expected);
}

std::vector<ImportGroup> ReadOutput(const fs::path& zip) {
  testutil::TempDir scratch;
  return testutil::ReadImportArchive(zip, scratch.path());
}

void ExpectGroup(const ImportGroup& group, const std::string& archive, const std::vector<ZipMember>& entries) {
  EXPECT_EQ(group.archive, archive);
  ASSERT_EQ(group.entries.size(), entries.size()) << archive;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(group.entries[i].name, entries[i].name) << archive;
    EXPECT_EQ(group.entries[i].data, entries[i].data) << archive << " " << entries[i].name;
  }
}

TEST(TabimprtConversion, ConvertsEveryGroupIntoAnImportArchive) {
  ImportSandbox box;
  const std::string highway = DosLines({"[Intro]", "A  D  A", "", "!Verse!", "%%comment", "@@marker"});
  const std::string my_way = DosLines({"C        Em", "And now, the end is near"});
  const std::string thunder = DosLines({"G|-----0---|", "D|---2-----|"});
  const std::string riff = DosLines({"e|--5--7--|"});
  const std::string solo = DosLines({"1 2 3 4"});
  const std::string path = DosLines({"in a folder"});
  const std::string part_ii_crd = DosLines({"chords of part two"});
  const std::string part_ii_tab = DosLines({"tab of part two"});
  testutil::WriteOlgaArchive(box / "a-class.zip",
                             {{"AC_DC.ZIP",
                               {{"HIGHWAY.CRD", highway},
                                {"MY_WAY.CRD", my_way, true},
                                {"README.TXT", "not a tablature\r\n"},
                                {"THUNDER.btab", thunder},
                                {"riff.pro", riff},
                                {"solo.num", solo},
                                {"songs/PATH.TAB", path}}},
                              {"THE_BEATNIKS.ZIP", {{"PART_II.CRD", part_ii_crd}, {"PART_II.TAB", part_ii_tab}}}});

  auto result = box.Run({"a-class.zip"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  EXPECT_EQ(result.run.out, "");
  testutil::ExpectScreen(result.screen,
                         ClosingScreen("A-CLASS", "The Beatniks",
                                       {"@tab: Part II", "@tab: Part II   (* Deleted: Duplicate *)"}),
                         1, 25);
  ExpectNoWorkFiles(box, {"a-class.zip", "c_A-CLASS.zip"});

  const auto groups = ReadOutput(box / "c_A-CLASS.zip");
  ASSERT_EQ(groups.size(), 2u);
  ExpectGroup(groups[0], "AC_DC.ZIP",
              {{"HIGHWAY.CRD",
                ImportEntry("!AC DC", "@tab: HIGHWAY", {"[Intro]", "A  D  A", "", "Verse!", "comment", "marker"})},
               {"MY_WAY.CRD", ImportEntry("!AC DC", "@tab: MY WAY", {"C        Em", "And now, the end is near"})},
               {"PATH.TAB", ImportEntry("!AC DC", "@tab: PATH", {"in a folder"})},
               {"THUNDER.btab", ImportEntry("!AC DC", "@tab: THUNDER (bass)", {"G|-----0---|", "D|---2-----|"})},
               {"riff.pro", ImportEntry("!AC DC", "@tab: riff", {"e|--5--7--|"})},
               {"solo.num", ImportEntry("!AC DC", "@tab: solo", {"1 2 3 4"})}});
  ExpectGroup(groups[1], "THE_BEATNIKS.ZIP",
              {{"PART_II.TAB", ImportEntry("!THE BEATNIKS", "@tab: PART II", {"tab of part two"})}});
}

// The group shown last lists its titles through FixCase, wraps from row 22 back to 12
// (keeping the row below the newest clear), and applies the neighbour duplicate rule.
TEST(TabimprtConversion, DeletesTheEarlierOfNeighboursWithOneTitle) {
  ImportSandbox box;
  auto text = [](const std::string& name) { return DosLines({"text of " + name}); };
  std::vector<ZipMember> dupes;
  for (const char* name : {"SONG.CRD", "SONG.TAB", "A.CRD", "OTHER.CRD", "A.TAB", "THREE.CRD", "THREE.TAB",
                           "THREE.PRO", "X.btab", "X.crd", "tune.chx.crd", "tune.chx.tab"})
    dupes.push_back({name, text(name)});
  testutil::WriteOlgaArchive(box / "DUPES.ZIP",
                             {{"CASES.ZIP", {{"Song.crd", text("Song.crd")}, {"SONG.TAB", text("SONG.TAB")}}},
                              {"DUPES.ZIP", dupes}});

  auto result = box.Run({"dupes"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  const std::string deleted = "   (* Deleted: Duplicate *)";
  testutil::ExpectScreen(result.screen,
                         ClosingScreen("DUPES", "Dupes",
                                       {"@tab: Tune.Chx", "", "@tab: A", "@tab: Other", "@tab: A", "@tab: Three",
                                        "@tab: Three" + deleted, "@tab: Three" + deleted, "@tab: X (Bass)",
                                        "@tab: X", "@tab: Tune.Chx"}),
                         1, 25);
  ExpectNoWorkFiles(box, {"DUPES.ZIP", "c_DUPES.zip"});

  const auto groups = ReadOutput(box / "c_DUPES.zip");
  ASSERT_EQ(groups.size(), 2u);
  auto entry = [&](const std::string& group, const std::string& name, const std::string& title) {
    return ZipMember{name, ImportEntry(group, "@tab: " + title, {"text of " + name})};
  };
  ExpectGroup(groups[0], "CASES.ZIP", {entry("!CASES", "SONG.TAB", "SONG"), entry("!CASES", "Song.crd", "Song")});
  ExpectGroup(groups[1], "DUPES.ZIP",
              {entry("!DUPES", "A.CRD", "A"), entry("!DUPES", "A.TAB", "A"), entry("!DUPES", "OTHER.CRD", "OTHER"),
               entry("!DUPES", "SONG.TAB", "SONG"), entry("!DUPES", "THREE.PRO", "THREE"),
               entry("!DUPES", "X.btab", "X (bass)"), entry("!DUPES", "X.crd", "X"),
               entry("!DUPES", "tune.chx.crd", "tune.chx"), entry("!DUPES", "tune.chx.tab", "tune.chx")});
}

// A group whose own name has a dot ("dr._john.zip") is unpacked and packed like any
// other: the import archive holds it as dr._john.ZIP.
TEST(TabimprtConversion, ConvertsAGroupWhoseNameHasADot) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "D.ZIP", {{"dr._john.zip", {{"WALK.CRD", DosLines({"E7"})}}}});
  auto result = box.Run({"d"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  ExpectNoWorkFiles(box, {"D.ZIP", "c_D.zip"});
  const auto groups = ReadOutput(box / "c_D.zip");
  ASSERT_EQ(groups.size(), 1u);
  ExpectGroup(groups[0], "dr._john.ZIP", {{"WALK.CRD", ImportEntry("!dr. john", "@tab: WALK", {"E7"})}});
}

// Members whose names meet once their paths are dropped, or that differ only in case,
// all arrive, each converted once under a numbered name of its own; so does a second
// group archive of one name. The kind stays, and with it the bass mark.
TEST(TabimprtConversion, ConvertsEveryMemberWhoseFlatNameIsTaken) {
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "FLAT.ZIP", {{"a/BAND.ZIP",
                                                 {{"live/SONG.CRD", DosLines({"live"})},
                                                  {"studio/SONG.CRD", DosLines({"studio"})},
                                                  {"Tune.crd", DosLines({"mixed case"})},
                                                  {"TUNE.CRD", DosLines({"upper case"})},
                                                  {"bass/X.btab", DosLines({"first bass"})},
                                                  {"X.btab", DosLines({"second bass"})}}},
                                                {"b/BAND.ZIP", {{"SONG.CRD", DosLines({"other band"})}}}});
  auto result = box.Run({"flat"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  testutil::ExpectScreen(result.screen, ClosingScreen("FLAT", "Band(2)", {"@tab: Song"}), 1, 25);
  ExpectNoWorkFiles(box, {"FLAT.ZIP", "c_FLAT.zip"});
  const auto groups = ReadOutput(box / "c_FLAT.zip");
  ASSERT_EQ(groups.size(), 2u);
  ExpectGroup(groups[0], "BAND(2).ZIP", {{"SONG.CRD", ImportEntry("!BAND(2)", "@tab: SONG", {"other band"})}});
  ExpectGroup(groups[1], "BAND.ZIP",
              {{"SONG(2).CRD", ImportEntry("!BAND", "@tab: SONG(2)", {"studio"})},
               {"SONG.CRD", ImportEntry("!BAND", "@tab: SONG", {"live"})},
               {"TUNE(2).CRD", ImportEntry("!BAND", "@tab: TUNE(2)", {"upper case"})},
               {"Tune.crd", ImportEntry("!BAND", "@tab: Tune", {"mixed case"})},
               {"X(2).btab", ImportEntry("!BAND", "@tab: X(2) (bass)", {"second bass"})},
               {"X.btab", ImportEntry("!BAND", "@tab: X (bass)", {"first bass"})}});
}

// Body lines: marks stripped, long lines cut, Ctrl-Z ending the text, empty files, and
// LF alone, CR alone and CR LF each ending a line, also mixed in one file.
TEST(TabimprtConversion, CopiesTheBodyLineByLine) {
  ImportSandbox box;
  std::string lf_only;
  std::vector<std::string> lf_lines;
  for (int i = 10; i < 50; ++i) {  // 320 bytes: more than one cut line would keep
    lf_lines.push_back("line " + std::to_string(i));
    lf_only += lf_lines.back() + "\n";
  }
  const std::string long_line(300, 'x');
  testutil::WriteOlgaArchive(
      box / "EDGES.ZIP",
      {{"EDGES.ZIP",
        {{"MARKS.TAB", "!!%@abc\r\n@\r\n !abc\r\n\r\n%end\r\n"},
         {"LONG.TAB", long_line + "\r\nnext\r\n"},
         {"LFONLY.TAB", lf_only},
         {"CRONLY.TAB", "G\rC\r\rD"},
         {"MIXED.TAB", "unix\ndos\r\nmac\r!mark\n\n" + long_line + "\nafter long\n\x1a" "gone\n"},
         {"CTRLZ.TAB", "before\r\nmid\x1a" "after\r\nmore\r\n"},
         {"EMPTY.TAB", ""},
         {"NOEND.TAB", "no line end"},
         {"LONELY_LF.TAB", "a\r\rb\r\n\nc\r\n"}}}});

  auto result = box.Run({"EDGES"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  const auto groups = ReadOutput(box / "c_EDGES.zip");
  ASSERT_EQ(groups.size(), 1u);
  ExpectGroup(groups[0], "EDGES.ZIP",
              {{"CRONLY.TAB", ImportEntry("!EDGES", "@tab: CRONLY", {"G", "C", "", "D"})},
               {"CTRLZ.TAB", ImportEntry("!EDGES", "@tab: CTRLZ", {"before", "mid"})},
               {"EMPTY.TAB", ImportEntry("!EDGES", "@tab: EMPTY", {""})},
               {"LFONLY.TAB", ImportEntry("!EDGES", "@tab: LFONLY", lf_lines)},
               {"LONELY_LF.TAB", ImportEntry("!EDGES", "@tab: LONELY LF", {"a", "", "b", "", "c"})},
               {"LONG.TAB", ImportEntry("!EDGES", "@tab: LONG", {std::string(255, 'x'), "next"})},
               {"MARKS.TAB", ImportEntry("!EDGES", "@tab: MARKS", {"abc", "", " !abc", "", "end"})},
               {"MIXED.TAB", ImportEntry("!EDGES", "@tab: MIXED",
                                         {"unix", "dos", "mac", "mark", "", std::string(255, 'x'), "after long"})},
               {"NOEND.TAB", ImportEntry("!EDGES", "@tab: NOEND", {"no line end"})}});
}

// A group line or a title that begins like the unpacker's warning is not converted:
// the files go into the import archive as they were unpacked.
TEST(TabimprtConversion, LeavesWarningLikeNamesUnconverted) {
  ImportSandbox box;
  const std::string song = DosLines({"!kept as it is"});
  testutil::WriteOlgaArchive(box / "WARN.ZIP",
                             {{"Warning!_can't_lose.ZIP", {{"SONG.CRD", song}}},
                              {"OK.ZIP", {{"rning!_can't_stop.crd", song}, {"FINE.CRD", song}}}});

  auto result = box.Run({"warn"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  testutil::ExpectScreen(result.screen, ClosingScreen("WARN", "Ok", {"@tab: Fine"}), 1, 25);
  const auto groups = ReadOutput(box / "c_WARN.zip");
  ASSERT_EQ(groups.size(), 2u);
  ExpectGroup(groups[0], "OK.ZIP",
              {{"FINE.CRD", ImportEntry("!OK", "@tab: FINE", {"kept as it is"})}, {"rning!_can't_stop.crd", song}});
  ExpectGroup(groups[1], "Warning!_can't_lose.ZIP", {{"SONG.CRD", song}});
}

// An archive without group archives: the unpacker's warning stands for the one group,
// nothing is packed, and the run still ends with its closing lines and cleans up.
TEST(TabimprtConversion, ArchiveWithoutGroupsEndsInAnOrderlyWay) {
  ImportSandbox box;
  testutil::WriteZip(box / "NOGROUPS.ZIP", {{"README.TXT", "no group archives here\r\n"}});
  auto result = box.Run({"nogroups"});
  ASSERT_EQ(result.run.exit_code, 1) << result.run.out << result.ScreenText();
  EXPECT_EQ(result.run.err,
            "tabimprt: C_NOGROUPS.ZIP not made: unpacking the group archives: PKUNZIP: (W18) Warning! can't find "
            "*.zip!\n");
  testutil::ExpectScreen(result.screen, ClosingScreen("NOGROUPS", "Warning! Can't Find *", {}), 1, 25);
  ExpectNoWorkFiles(box, {"NOGROUPS.ZIP"});
}

// Command tails pass whole: a group name long enough that a 126-character tail would
// lose the redirection still has its own listing read and its own files converted.
TEST(TabimprtConversion, LongGroupNamesPassWhole) {
  ImportSandbox box;
  const std::string group = "THE_EXTRAORDINARILY_LONG_NAMED_TRAVELLING_STRING_BAND_OF_1920";
  ASSERT_GE(group.size(), 53u);  // the tablature unpacking tail: 126 characters at 53
  testutil::WriteOlgaArchive(box / "LONG.ZIP", {{"FIRST.ZIP", {{"ONE.CRD", DosLines({"one"})}}},
                                                {group + ".ZIP", {{"TWO.CRD", DosLines({"two"})}}}});
  auto result = box.Run({"long"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  testutil::ExpectScreen(result.screen,
                         ClosingScreen("LONG", "The Extraordinarily Long Named Travelling String Band Of 1920",
                                       {"@tab: Two"}),
                         1, 25);
  const auto groups = ReadOutput(box / "c_LONG.zip");
  ASSERT_EQ(groups.size(), 2u);
  ExpectGroup(groups[0], "FIRST.ZIP", {{"ONE.CRD", ImportEntry("!FIRST", "@tab: ONE", {"one"})}});
  std::string group_line = "!" + group;
  std::replace(group_line.begin(), group_line.end(), '_', ' ');
  ExpectGroup(groups[1], group + ".ZIP", {{"TWO.CRD", ImportEntry(group_line, "@tab: TWO", {"two"})}});
}

// Member names longer than a listing line can carry whole are extracted under a
// shorter name that keeps the extension, and converted like any other: a bass
// tablature keeps its mark, and two names cut alike stay two entries.
TEST(TabimprtConversion, LongMemberNamesAreConverted) {
  ImportSandbox box;
  const std::string name(240, 'n');
  testutil::WriteOlgaArchive(box / "LONG.ZIP", {{"BAND.ZIP",
                                                 {{name + ".crd", DosLines({"one"})},
                                                  {name + "x.btab", DosLines({"two"})},
                                                  {name + "y.btab", DosLines({"three"})}}}});
  auto result = box.Run({"long"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.run.err << result.ScreenText();
  EXPECT_EQ(result.run.err, "");
  const auto groups = ReadOutput(box / "c_LONG.zip");
  ASSERT_EQ(groups.size(), 1u);
  // Title lines are cut to 100 characters, as every title line is: the bass mark goes.
  ExpectGroup(groups[0], "BAND.ZIP",
              {{std::string(90, 'n') + "(2).btab",
                ImportEntry("!BAND", "@tab: " + std::string(90, 'n') + "(2) ", {"three"})},
               {std::string(93, 'n') + ".btab", ImportEntry("!BAND", "@tab: " + std::string(93, 'n') + " ", {"two"})},
               {std::string(94, 'n') + ".crd", ImportEntry("!BAND", "@tab: " + std::string(94, 'n'), {"one"})}});
  ExpectNoWorkFiles(box, {"LONG.ZIP", "c_LONG.zip"});
}

// The bundled sample converts completely: every text becomes an entry of its group,
// except the earlier file of the one duplicate pair.
TEST(TabimprtConversion, ConvertsTheBundledSample) {
  ImportSandbox box;
  // The texts in the source tree, which the generator reads by default.
  const fs::path texts = fs::path(__FILE__).parent_path().parent_path() / "examples" / "olga";
  auto made = testutil::Run({(testutil::BinDir() / "make_sample_olga").string(), (box / "SAMPLE.ZIP").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto result = box.Run({"sample"});
  ASSERT_EQ(result.run.exit_code, 0) << result.run.out << result.ScreenText();
  EXPECT_EQ(result.screen.rows[7], "@tab: Harbour Lights   (* Deleted: Duplicate *)") << result.ScreenText();
  ExpectNoWorkFiles(box, {"SAMPLE.ZIP", "c_SAMPLE.zip"});

  const auto groups = ReadOutput(box / "c_SAMPLE.zip");
  std::size_t entries = 0;
  for (const auto& group : groups) {
    const fs::path dir = texts / fs::path(group.archive).stem();
    ASSERT_TRUE(fs::is_directory(dir)) << group.archive;
    std::string group_line = "!" + dir.filename().string();
    std::replace(group_line.begin(), group_line.end(), '_', ' ');
    for (const auto& entry : group.entries) {
      EXPECT_TRUE(fs::exists(dir / entry.name)) << entry.name;
      EXPECT_TRUE(entry.data.starts_with(group_line + "\r\n@tab: ")) << entry.name;
      ++entries;
    }
  }
  std::size_t texts_written = 0;  // the files of the group directories
  for (const auto& e : fs::recursive_directory_iterator(texts))
    texts_written += e.is_regular_file() && e.path().parent_path() != texts;
  EXPECT_EQ(groups.size(), 3u);
  EXPECT_EQ(entries, texts_written - 1);
}

}  // namespace
