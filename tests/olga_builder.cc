/*
 * Builds archives of archives for the importer, runs it in a sandbox, and reads back what it
 * wrote. The input comes from WriteOlgaArchive, often fed by ManyGroups; ImportSandbox starts the
 * program and takes the last snapshot of its screen log; the Read functions unpack the result in
 * two levels, outer archive first. ManyGroupsImport and ClosingScreen compute what should come
 * out, from the same helpers that made the input or the banner, so both sides change together.
 */
#include "tests/olga_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace testutil {

void WriteOlgaArchive(const fs::path& path, const std::vector<OlgaGroup>& groups) {
  TempDir scratch;
  std::vector<ZipMember> outer;
  for (const auto& group : groups) {
    // One scratch name serves each group in turn, since its bytes are read into memory before the
    // next group is written.
    const fs::path inner = scratch / "inner.zip";
    WriteZip(inner, group.files);
    outer.push_back({group.archive, ReadFile(inner)});
  }
  WriteZip(path, outer);
}

void WriteSmallOlgaArchive(const fs::path& path) {
  WriteOlgaArchive(path, {{"BAND.ZIP", {{"SONG.CRD", "G C D\r\n"}}}});
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Two heading lines, an empty line, then the body: "!GROUP000", "@tab: SONG0", "", "[Verse] G C D"
// and so on, each ended by CR LF.
std::string ImportEntry(std::string_view group_line, std::string_view title_line,
                        const std::vector<std::string>& body) {
  std::vector<std::string> lines{std::string(group_line), std::string(title_line), ""};
  lines.insert(lines.end(), body.begin(), body.end());
  return DosLines(lines);
}

// dir_ and log_ are built from temp_, which therefore has to be declared before them in the class.
ImportSandbox::ImportSandbox() : dir_(temp_ / "archives"), log_(temp_ / "screen.log") {
  fs::create_directory(dir_);
}

ChildProcess ImportSandbox::Start(const std::vector<std::string>& arguments,
                                  const std::vector<std::pair<std::string, std::string>>& extra_env) const {
  std::vector<std::string> argv{(BinDir() / "tabimprt").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ChildProcess(argv, Options(extra_env));
}

RunOptions ImportSandbox::Options(const std::vector<std::pair<std::string, std::string>>& extra_env) const {
  std::error_code ec;
  // Removes an earlier run's log so that Run cannot take its last snapshot for this run's; the
  // error code makes a missing log no failure. Calling Options during a run removes that run's
  // log.
  fs::remove(log_, ec);
  RunOptions options;
  options.cwd = dir_;
  options.env = {{"PATH", BinDir().string()},
                 {"COMSPEC", (BinDir() / "doscmd").string()},
                 {"CHORIX_SCREEN_LOG", log_.string()}};
  for (const auto& [name, value] : extra_env) {
    // The default is erased before the override is added, so each name stands in the list once.
    auto same = [&](const auto& e) { return e.first == name; };
    std::erase_if(options.env, same);
    options.env.emplace_back(name, value);
  }
  return options;
}

ImportSandbox::Result ImportSandbox::Run(const std::vector<std::string>& arguments,
                                         const std::vector<std::pair<std::string, std::string>>& extra_env) const {
  Result result;
  result.run = Start(arguments, extra_env).Wait();
  std::vector<Snapshot> snapshots = ReadScreenLog(log_);
  // A program that ended before it wrote a snapshot shows up here, with its standard output as the
  // clue.
  if (snapshots.empty()) throw std::runtime_error("no screen log; stdout: " + result.run.out);
  result.screen = snapshots.back();
  return result;
}

std::vector<std::string> ImportSandbox::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two runs of unzip: the listing gives the names in archive order, the extraction the bytes. With
// -o unzip overwrites without asking, so two members of one name would both come back with the
// bytes extracted last.
std::vector<ZipMember> UnzipWithInfoZip(const fs::path& zip, const fs::path& scratch) {
  RunResult list = testutil::Run({"unzip", "-Z1", zip.string()});
  if (list.exit_code != 0) throw std::runtime_error("unzip -Z1 " + zip.string() + ": " + list.out + list.err);
  RunResult extract = testutil::Run({"unzip", "-qq", "-o", zip.string(), "-d", scratch.string()});
  if (extract.exit_code != 0) throw std::runtime_error("unzip " + zip.string() + ": " + extract.out + extract.err);
  std::vector<ZipMember> members;
  std::string_view names = list.out;
  while (!names.empty()) {
    std::size_t end = names.find('\n');
    std::string name(names.substr(0, end));
    // For "A\nB\n" this leaves "B\n" and then an empty view, which ends the loop; a last line
    // without a newline is taken as well.
    names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    if (name.empty()) continue;
    members.push_back({name, ReadFile(scratch / name)});
  }
  return members;
}

std::vector<ImportGroup> ReadImportArchive(const fs::path& zip, const fs::path& scratch) {
  std::vector<ImportGroup> groups;
  const fs::path outer = scratch / "outer";
  fs::create_directories(outer);
  int n = 0;
  for (const auto& member : UnzipWithInfoZip(zip, outer)) {
    // A numbered directory for each group, because groups may hold entries of the same name, such
    // as SONG.CRD.
    const fs::path inner = scratch / ("group" + std::to_string(n++));
    fs::create_directories(inner);
    groups.push_back({member.name, UnzipWithInfoZip(outer / member.name, inner)});
  }
  return groups;
}

// Gives names such as "BAND.ZIP/SONG.CRD". Order and duplicates are kept, so comparing two results
// checks both.
ImportEntries Flattened(const std::vector<ImportGroup>& groups) {
  ImportEntries entries;
  for (const auto& group : groups)
    for (const auto& entry : group.entries) entries.emplace_back(group.archive + "/" + entry.name, entry.data);
  return entries;
}

ImportEntries ReadImportEntries(const fs::path& zip) {
  TempDir scratch;
  std::vector<ImportGroup> groups;
  for (const ZipMember& member : ReadZip(zip)) {
    WriteFile(scratch / "inner.zip", member.data);
    groups.push_back({member.name, ReadZip(scratch / "inner.zip")});
  }
  return Flattened(groups);
}

namespace {

// Padded to three digits, 7 giving GROUP007: up to group 999 the name fits the eight characters of
// a DOS file name.
std::string GroupName(int group) {
  char name[16];
  std::snprintf(name, sizeof name, "GROUP%03d", group);
  return name;
}

// Used for both the input and the expected import. The two numbers make each song's text differ,
// so an entry that lands under the wrong name is noticed.
std::vector<std::string> SongLines(int group, int song) {
  return {"[Verse] G C D", "song " + std::to_string(song) + " of group " + std::to_string(group)};
}

}  // namespace

std::vector<OlgaGroup> ManyGroups(int groups, int songs) {
  std::vector<OlgaGroup> archive;
  for (int g = 0; g < groups; ++g) {
    OlgaGroup group{GroupName(g) + ".ZIP", {}};
    for (int s = 0; s < songs; ++s)
      group.files.push_back({"SONG" + std::to_string(s) + ".CRD", DosLines(SongLines(g, s))});
    archive.push_back(std::move(group));
  }
  return archive;
}

// Loops in the order of ManyGroups, so the result can be compared directly with ReadImportEntries.
// The title line has the song's name without .CRD, the entry name has it with the extension.
ImportEntries ManyGroupsImport(int groups, int songs) {
  ImportEntries entries;
  for (int g = 0; g < groups; ++g)
    for (int s = 0; s < songs; ++s)
      entries.emplace_back(GroupName(g) + ".ZIP/SONG" + std::to_string(s) + ".CRD",
                           ImportEntry("!" + GroupName(g), "@tab: SONG" + std::to_string(s), SongLines(g, s)));
  return entries;
}

// ClosingScreen takes the last two rows by index, 5 and 6, so a row added or removed here has to
// be followed there.
std::vector<std::string> BannerRows() {
  const std::string rule(45, '-');
  return {"Chorix OLGA Tablatures Import v1.3 (02/22/1996)",
          "",
          "Home of OLGA:",
          " * ftp.nevada.edu:/pub/guitar",
          rule,
          "   Chorix song-text database - tablature import",
          rule};
}

std::vector<std::string> UsageRows() {
  return {"",
          "Command line:  TABIMPRT.EXE <OLGA filename>[.ZIP]",
          "",
          "Examples: TABIMPRT A-CLASS",
          "          tabimprt g.zip c-class i.zip",
          "          tabimprt *.zip",
          "",
          "Be sure to run TABIMPRT in the same directory as your *.ZIP files resides!",
          "",
          "You must have an environment variable called \"COMSPEC\".",
          "     example: \"COMSPEC=c:\\dos\\command.com\"",
          "",
          "Hints: For faster execution, * load SmartDrive (smartdrv)",
          "                             * be sure that VERIFY=OFF",
          ""};
}

// archive_name comes without its extension: "A-CLASS" gives both "A-CLASS.ZIP" and
// "C_A-CLASS.ZIP". After the scroll by five, banner rows 6 and 7 are rows 1 and 2, the group is on
// row 5 and the titles start on row 7.
std::vector<std::string> ClosingScreen(const std::string& archive_name, const std::string& group,
                                       const std::vector<std::string>& title_rows) {
  const auto banner = BannerRows();
  std::vector<std::string> rows{banner[5], banner[6], "Processing file : " + archive_name + ".ZIP", "",
                                "Processing -=> " + group, ""};
  rows.insert(rows.end(), title_rows.begin(), title_rows.end());
  // Pads with empty rows up to row 21, which puts the two closing lines on rows 22 and 23 however
  // many titles there are.
  rows.resize(21);
  rows.push_back("The file \"C_" + archive_name + ".ZIP\" is now converted to Chorix format.");
  rows.push_back("Copy/Upload this file to CHORIX\\IMPORT directory to import.");
  return rows;
}

// Both screens are joined into one string, so a mismatch prints them whole instead of row by row.
// Rows are compared exactly, trailing blanks included.
void ExpectScreen(const Snapshot& screen, const std::vector<std::string>& rows, int column, int row) {
  ASSERT_LE(rows.size(), screen.rows.size());
  std::string expected;
  for (std::size_t i = 0; i < screen.rows.size(); ++i) expected += (i < rows.size() ? rows[i] : "") + "\n";
  std::string seen;
  for (const auto& r : screen.rows) seen += r + "\n";
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(screen.column, column) << ToString(screen);
  EXPECT_EQ(screen.row, row) << ToString(screen);
}

}  // namespace testutil
