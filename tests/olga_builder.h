// OLGA-style archives for the tests (an outer ZIP holding one inner ZIP per group),
// runs of the built tabimprt in a sandbox directory, and the import archive read back
// with Info-ZIP unzip.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/test_util.h"

namespace testutil {

struct OlgaGroup {
  std::string archive;  // the inner archive's member name, e.g. "AC_DC.ZIP"
  std::vector<ZipMember> files;
};

// Writes the outer archive: each group's files packed into an inner ZIP, deflated.
void WriteOlgaArchive(const fs::path& path, const std::vector<OlgaGroup>& groups);

// The smallest whole archive: group BAND with the one song SONG.CRD ("G C D").
void WriteSmallOlgaArchive(const fs::path& path);

// The lines of a file joined with CR LF, the last one ended too.
std::string DosLines(const std::vector<std::string>& lines);

// An import entry as the importer must write it.
std::string ImportEntry(std::string_view group_line, std::string_view title_line,
                        const std::vector<std::string>& body);

// A directory for archives, with the screen log beside it (so it is no file of the
// directory under test), and the importer run in it as a user would start it: PATH
// holding build/bin (or path_dir), COMSPEC naming doscmd.
class ImportSandbox {
 public:
  ImportSandbox();
  const fs::path& dir() const { return dir_; }
  fs::path operator/(std::string_view name) const { return dir_ / name; }

  struct Result {
    RunResult run;
    Snapshot screen;  // the exit snapshot
    std::string ScreenText() const { return ToString(screen); }
  };
  // extra_env overrides PATH, COMSPEC and the rest.
  Result Run(const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& extra_env = {}) const;
  // The same run, started and not waited for.
  ChildProcess Start(const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& extra_env = {}) const;
  // What a run here starts with: this directory, the build's PATH and COMSPEC, the
  // screen log (an earlier run's removed); extra_env overrides them. For running
  // tabimprt under another program.
  RunOptions Options(const std::vector<std::pair<std::string, std::string>>& extra_env = {}) const;

  // Names of the directory's entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  TempDir temp_;
  fs::path dir_;
  fs::path log_;
};

// The members of a ZIP as Info-ZIP lists (unzip -Z1) and extracts (unzip -d) them, in
// archive order. scratch must be an empty directory of the caller's.
std::vector<ZipMember> UnzipWithInfoZip(const fs::path& zip, const fs::path& scratch);

// An import archive C_<NAME>.ZIP read back with Info-ZIP: each group archive's name and
// its entries.
struct ImportGroup {
  std::string archive;
  std::vector<ZipMember> entries;
};
std::vector<ImportGroup> ReadImportArchive(const fs::path& zip, const fs::path& scratch);

// Every entry of an import archive as "<group archive>/<entry>" and its bytes.
using ImportEntries = std::vector<std::pair<std::string, std::string>>;
ImportEntries Flattened(const std::vector<ImportGroup>& groups);
// The same read with libzip (Info-ZIP for hundreds of inner archives takes long).
ImportEntries ReadImportEntries(const fs::path& zip);

// An archive of groups GROUP000, GROUP001, ... of songs SONG0.CRD, SONG1.CRD, ...
// each, and what a clean run makes of it.
std::vector<OlgaGroup> ManyGroups(int groups, int songs);
ImportEntries ManyGroupsImport(int groups, int songs);

// The importer's screens: the banner rows 1 to 7, and the usage text that follows it.
std::vector<std::string> BannerRows();
std::vector<std::string> UsageRows();

// The screen a run leaves when its last group was shown on row 10 ("Processing -=> "
// and the group's display name) and its titles on rows 12 to 22: the closing lines
// have scrolled everything up by five rows.
std::vector<std::string> ClosingScreen(const std::string& archive_name, const std::string& group,
                                       const std::vector<std::string>& title_rows);

// The whole screen: rows as given, every further row empty, and the cursor.
void ExpectScreen(const Snapshot& screen, const std::vector<std::string>& rows, int column, int row);

}  // namespace testutil
