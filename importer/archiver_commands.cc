/*
 * Builds the command tails for the archiver, runs them through the command interpreter and reads
 * the unpacker's listings. The unpack commands redirect their output into listing files, which
 * SkipListingHeader and GroupNameOf then take apart. The paths in the commands are relative, so
 * each command works only from the directory it was written for.
 */
#include "importer/archiver_commands.h"

#include <cstdlib>
#include <initializer_list>

#include "common/short_string.h"
#include "importer/helper_programs.h"
#include "importer/interrupted_run.h"
#include "platform/dos_error.h"
#include "platform/spawn.h"
#include "tools/listing_layout.h"

namespace importer {

namespace {

namespace listing = tools::listing;

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

// Run from the start directory. For "SONGS" the output goes to "SONGS.tx$" there, the name under
// which the conversion run opens it.
std::string UnpackGroupsCommand(std::string_view archive_name) {
  return Joined({" /C pkunzip -o ", archive_name, " ", listing::kGroupDirectory, " *.zip > ", archive_name, ".tx$"});
}

// Also run from the start directory. The listing name does not contain the group, so each group's
// command replaces the listing of the one before.
std::string UnpackTablaturesCommand(std::string_view archive_name, std::string_view group_name) {
  return Joined({" /C pkunzip -o ", listing::kGroupDirectory, "\\", group_name, " ", listing::kTablatureDirectory,
                 " *.crd *.tab *.pro *.num *.btab > ", archive_name, ".t$$"});
}

// Two levels up, so it is right only from the tablature work directory: "AC_DC" gives
// "..\..\conv\AC_DC".
std::string GroupArchive(std::string_view group_name) { return Joined({"..\\..\\conv\\", group_name}); }

// One level up, so it is right only from "conv": "SONGS" gives "..\c_SONGS.zip", beside the
// original archive.
std::string ImportArchive(std::string_view archive_name) { return Joined({"..\\c_", archive_name, ".zip"}); }

std::string PackGroupCommand(std::string_view group_name) {
  return Joined({" /C pkzip -ex ", GroupArchive(group_name), " > NUL"});
}

std::string PackArchiveCommand(std::string_view archive_name) {
  return Joined({" /C pkzip -ex ", ImportArchive(archive_name), " > NUL"});
}

CommandInterpreterPath CommandInterpreter() {
  if (const char* comspec = std::getenv("COMSPEC")) return std::string(ShortString<75>(comspec).view());
  // Linux has no COMSPEC: the interpreter is ours, installed with this program.
  return HelperDirectory() + "doscmd";
}

CommandResult RunCommand(const CommandInterpreterPath& interpreter, std::string_view tail) {
  StopIfInterrupted();
  CommandResult result;
  result.start_error = dos::Exec(interpreter, tail, result.exit_code);
  // Checked again because the command may have been cut short; the caller would otherwise go on to
  // read an incomplete listing.
  StopIfInterrupted();
  return result;
}

// The matching line is consumed too, so the caller's next ReadLine gives the first entry.
void SkipListingHeader(dos::TextFile& listing, std::string_view where) {
  String255 line;
  while (!listing.AtEnd()) {
    dos::Checked(where, [&] { return listing.ReadLine(line); });
    if (line.StartsWith(listing::kHeaderEnd)) return;
  }
}

std::uint16_t StripExtension(String255& text) {
  std::uint16_t removed = 0;
  while (!text.empty()) {
    // One character goes before the first look for a '.', which is why a '.' in the last place is
    // never the cut. "SONG.CRD  " loses 5 characters, then the '.' uncounted, and "SONG" stays.
    text.Truncate(text.size() - 1);
    ++removed;
    if (!text.empty() && text[text.size() - 1] == '.') {
      text.Truncate(text.size() - 1);
      break;
    }
  }
  return removed;
}

// The line is a copy, so the caller's stays whole. The cut to 100 comes last; done earlier, it
// could take the '.' away from a long name and StripExtension would then remove everything.
ShortString<100> GroupNameOf(String255 line) {
  line.EraseFront(listing::kGroupLeadIn);
  StripExtension(line);
  return ShortString<100>(line.view());
}

}  // namespace importer
