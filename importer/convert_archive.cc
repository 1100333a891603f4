/*
 * Drives one whole conversion: it checks that the run can start, unpacks the groups, then unpacks,
 * converts and repacks each group into "conv", packs those into the import archive and removes the
 * work directories. The archivers answer through listing files, which decide the groups and
 * tablatures handled. The current directory is state shared by all steps, since commands and file
 * names are relative, so a step that moves must leave it where the next one expects it. Results
 * are handed to the report as they come in, and it is filed at the end.
 */
#include "importer/convert_archive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fix_case.h"
#include "common/letter_case.h"
#include "importer/convert_tablatures.h"
#include "importer/import_banner.h"
#include "importer/import_report.h"
#include "importer/interrupted_run.h"
#include "importer/packed_archive.h"
#include "importer/start_directory_lock.h"
#include "importer/underscores.h"
#include "importer/work_directories.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/find_file.h"
#include "platform/program_end.h"
#include "platform/text_file.h"
#include "tools/archive_name.h"
#include "tools/listing_layout.h"

using common::FixCase;
using common::ShortString;
using common::String255;
using common::UpCaseAll;

namespace console = dos::console;

namespace importer {

namespace {

namespace listing = tools::listing;

constexpr char kProcedure[] = "ConvertArchive";
constexpr int kStatusRow = 25;

// Clearing behind the text removes what a longer earlier message left on the row.
void ShowStatus(std::string_view text) {
  console::GotoXY(1, kStatusRow);
  console::Write(text);
  console::ClrEol();
}

void ClearStatus() {
  console::GotoXY(1, kStatusRow);
  console::ClrEol();
}

void ChangeDir(std::string_view dos_name) {
  dos::Checked({kProcedure, "change to", dos_name}, [&] { return dos::ChangeDir(dos_name); });
}

// Makes sure a work directory exists: entered and left at once, or created; then it is
// marked as the run's (naming the listings, which a later run deletes should this one
// be cut off).
void EnsureWorkDirectory(std::string_view dos_name, std::string_view way_back, std::string_view listings = "") {
  // Not wrapped in Checked, because a directory that does not exist is an expected answer here.
  // The way back is checked: the names used afterwards are relative to the start directory.
  if (dos::ChangeDir(dos_name) == 0) {
    ChangeDir(way_back);
  } else {
    dos::Checked({kProcedure, "create directory", dos_name}, [&] { return dos::MakeDir(dos_name); });
  }
  MarkWorkDirectory(dos_name, listings);
}

// dos_name relative to the current directory; its mark goes last.
void RemoveDir(std::string_view dos_name) {
  dos::Checked({kProcedure, "remove directory", dos_name}, [&] { return RemoveWorkDirectory(dos_name); });
}

// Deletes every ordinary file of the current directory (read-only ones included; no
// hidden or system files, no directories).
void DeleteAllFiles() {
  dos::SearchRec search;
  for (int found = dos::FindFirst("*.*", dos::kAttrArchive, search); found == 0; found = dos::FindNext(search)) {
    dos::Checked({kProcedure, "delete", search.found.name}, [&] { return dos::Erase(search.found.host_name); });
  }
}

// A listing that cannot be opened is reported as the command that should have written
// it, when its command interpreter could not be started: that is what the user must mend.
void OpenListing(dos::TextFile& listing, const std::string& dos_name, const CommandResult& command,
                 const CommandInterpreterPath& interpreter) {
  const std::string where =
      command.start_error == 0
          ? dos::Where{kProcedure, "open", dos_name}.Text()
          : dos::Where{kProcedure, "run the command interpreter", interpreter}.Text() + ", open " + dos_name;
  dos::Checked(where, [&] { return listing.OpenRead(dos_name); });
  // Leaves the listing just behind its header, so callers can read entries at once.
  SkipListingHeader(listing, dos::Where{kProcedure, "read", dos_name}.Text());
}

void CloseListing(dos::TextFile& listing, const std::string& dos_name) {
  dos::Checked({kProcedure, "close", dos_name}, [&] { return listing.Close(); });
}

}  // namespace

bool EnoughDiskSpace(std::int64_t free_bytes, std::int64_t archive_size) { return free_bytes >= 4 * archive_size; }

// Upper case comes before the search, so "songs.zip" becomes "SONGS.ZIP" and then "SONGS". The cut
// to 15 comes before both, so the extension is recognised only if it still lies whole within those
// characters, that is behind at most 11 others.
ShortString<15> ArchiveNameOf(std::string_view name) {
  ShortString<15> archive_name(name);
  UpCaseAll(archive_name);
  const std::size_t zip = archive_name.view().find(".ZIP");
  if (zip != std::string_view::npos) archive_name.Erase(zip, 4);
  return archive_name;
}

// The usage text and the lock failure end the program; a missing archive, too little space or a
// directory in the way is reported and returns. These checks stand before BeginRun, so nothing has
// been unpacked or emptied when one of them fails. From there on a failed checked operation ends
// the program.
void ConvertArchive(std::string_view name, const CommandInterpreterPath& interpreter) {
  ShowImportBanner();
  if (name.empty()) {
    ShowUsageText();
    dos::EndProgram(0);
  }
  // Taken before any work directory or listing is touched, because two runs in one directory would
  // use the same "$" and "conv".
  if (!LockStartDirectory()) {
    console::WriteLn("ERROR: Another tabimprt is converting in this directory!");
    console::WriteLn();
    FileProblem("another tabimprt is converting in this directory; nothing done");
    dos::EndProgram(1);
  }
  const ShortString<15> archive_name = ArchiveNameOf(name);
  const std::string archive(archive_name.view());
  // Made before the first check that can return, so each such return can state its reason through
  // NotMade.
  ArchiveReport report(archive, interpreter);

  {
    dos::File file;
    if (file.OpenExisting(archive + ".zip", dos::Access::kReadWrite) != 0) {
      console::WriteLn("ERROR: File not found! (" + archive + ".ZIP)");
      console::WriteLn();
      report.NotMade(archive + ".ZIP not found");
      return;
    }
    std::int64_t archive_size = 0;
    dos::Checked({kProcedure, "size of", archive + ".zip"}, [&] { return file.Size(archive_size); });
    // Kept in a variable so that the archive is closed on both outcomes, and before an archiver
    // opens it.
    const bool enough = EnoughDiskSpace(dos::DiskFree(), archive_size);
    if (!enough) {
      console::WriteLn("ERROR: Not enough free disk space to unzip the file!");
      console::WriteLn();
    }
    dos::Checked({kProcedure, "close", archive + ".zip"}, [&] { return file.Close(); });
    if (!enough) {
      report.NotMade("not enough free disk space for " + archive + ".ZIP");
      return;
    }
  }

  // Has to come before the emptying and the DeleteAllFiles calls below, which would otherwise
  // delete files that are not the importer's.
  if (const std::string in_the_way = WorkDirectoryInTheWay(); !in_the_way.empty()) {
    console::WriteLn("ERROR: Directory " + in_the_way + " is not empty! (" + archive + ".ZIP)");
    console::WriteLn();
    report.NotMade("the directory " + in_the_way + " is not the importer's and is not empty");
    return;
  }

  // These two names must match the redirections in UnpackGroupsCommand and
  // UnpackTablaturesCommand, or the run would look for listings that no command writes.
  const std::string group_listing_name = archive + ".tx$";
  const std::string tablature_listing_name = archive + ".t$$";
  BeginRun(group_listing_name, tablature_listing_name);
  EmptyLeftWorkDirectories();
  // Both are written anew: one that an earlier run left must never be read in place of
  // one that was not written.
  DeleteListing(group_listing_name);
  DeleteListing(tablature_listing_name);
  // The order matters: the tablature directory lies inside the group directory, so its parent must
  // exist first. The way back matches the depth, one level for "$" and two for "$\b".
  EnsureWorkDirectory(listing::kGroupDirectory, "..", group_listing_name + "\n" + tablature_listing_name + "\n");
  EnsureWorkDirectory(listing::kTablatureDirectory, "..\\..");
  EnsureWorkDirectory("conv", "..");

  console::WriteLn("Processing file : " + archive + ".ZIP");

  ShowStatus("Decompressing groups...");
  const CommandResult groups_unpacked = RunCommand(interpreter, UnpackGroupsCommand(archive));
  ClearStatus();

  // Reported before the listing is opened, because a listing that cannot be opened ends the
  // program and the command's result would be lost.
  report.GroupsUnpacked(groups_unpacked, group_listing_name);
  dos::TextFile group_listing;
  OpenListing(group_listing, group_listing_name, groups_unpacked, interpreter);

  String255 line;
  // One pass for each line left in the group listing. The test stands at the end, so the body runs
  // once even when nothing follows the header.
  do {
    dos::Checked({kProcedure, "read", group_listing_name}, [&] { return group_listing.ReadLine(line); });
    // Kept as listed, because the commands and the group's archive name files by it. Only the copy
    // is altered, for the group line and the screen: the file may be "AC_DC" while the text shows
    // a blank.
    const ShortString<100> group_name = GroupNameOf(line);
    ShortString<100> blanked = group_name;
    BlanksForUnderscores(blanked);
    ShortString<100> group_line("!");
    group_line.Append(blanked.view());
    String255 display_name(blanked.view());
    FixCase(display_name);

    console::GotoXY(1, 10);
    console::Write("Processing -=> ");
    console::Write(display_name.view());
    console::ClrEol();

    // Passed on by reference; ConvertTablatures moves it through rows 12 to 22 and expects to
    // start at 12 with those rows clear, so both are reset for each group.
    std::uint8_t row_counter = 12;
    for (int row = 12; row <= 22; ++row) {
      console::GotoXY(1, row);
      console::ClrEol();
    }

    ShowStatus("Decompressing tablatures...");
    const CommandResult tablatures_unpacked = RunCommand(interpreter, UnpackTablaturesCommand(archive, group_name));
    ClearStatus();

    report.TablaturesUnpacked(tablatures_unpacked, group_name.view(), tablature_listing_name);
    dos::TextFile tablature_listing;
    // Opened anew for each group, since the command has just written this file again under the
    // same name. It is closed below before the next pass replaces it.
    OpenListing(tablature_listing, tablature_listing_name, tablatures_unpacked, interpreter);
    ConvertTablatures({tablature_listing, group_line, row_counter});
    CloseListing(tablature_listing, tablature_listing_name);
    // ConvertTablatures came back to the start directory, so this relative name is right again.
    // The packing must run from here, because GroupArchive climbs two levels to reach "conv".
    ChangeDir(listing::kTablatureDirectory);

    ShowStatus("Compressing tablatures...");
    // Taken before packing, so the report can set the files that were there against the archive
    // that was made.
    const std::vector<dos::DirEntry> entries = FilesToPack();
    const CommandResult group_packed = RunCommand(interpreter, PackGroupCommand(group_name));
    report.GroupPacked(group_packed, group_name.view(), tools::ZipFileToWrite(GroupArchive(group_name.view())),
                       entries);
    // Comes after the packing and its report, and before the next group is unpacked; files left
    // here would be packed into that group's archive too.
    DeleteAllFiles();
    ChangeDir("..\\..");
    ClearStatus();
  } while (!group_listing.AtEnd());

  CloseListing(group_listing, group_listing_name);
  // ImportArchive climbs one level, so the final packing has to run from "conv", where the group
  // archives now lie.
  ChangeDir("conv");

  console::Write("Compressing Groups...");
  const std::string import_archive = ImportArchive(archive);
  const std::vector<dos::DirEntry> groups = FilesToPack();
  // An import archive of this name may already exist. Its state has to be noted now, because after
  // the packing an old one could no longer be told from a new one.
  const ArchiveBefore before = StateOf(import_archive);
  const CommandResult archive_packed = RunCommand(interpreter, PackArchiveCommand(archive));
  report.ArchivePacked(archive_packed, import_archive, groups, before);

  ShowStatus("Deleting temporary files...");

  // A directory can be removed only when it is empty and not the current one, which sets this
  // order: empty "conv", cross to "$" and empty it, remove its subdirectory from there, then step
  // up and remove both. The tablature directory was already emptied by the last pass of the loop.
  DeleteAllFiles();
  ChangeDir("..\\" + std::string(listing::kGroupDirectory));
  DeleteAllFiles();
  RemoveDir(listing::kTablatureSubdirectory);
  ChangeDir("..");
  RemoveDir(listing::kGroupDirectory);
  RemoveDir("conv");

  ClearStatus();
  console::WriteLn();
  console::WriteLn();
  console::WriteLn("The file \"C_" + archive + ".ZIP\" is now converted to Chorix format.");
  console::WriteLn("Copy/Upload this file to CHORIX\\IMPORT directory to import.");

  // Not examined here; a failure stays pending and ends the program at the next
  // checked operation.
  dos::Unchecked({kProcedure, "delete", group_listing_name}, [&] { return dos::Erase(group_listing_name); });
  dos::Unchecked({kProcedure, "delete", tablature_listing_name}, [&] { return dos::Erase(tablature_listing_name); });

  report.File();
  console::WriteLn();
  // Closes what BeginRun opened. The early returns all lie before BeginRun, so a run that gets
  // past it without ending the program arrives here.
  FinishRun();
}

}  // namespace importer
