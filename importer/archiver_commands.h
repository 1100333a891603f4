// The four archiver command lines, run through the command interpreter, and the reading
// of the unpacker's listings (their layout: tools/listing_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "platform/text_file.h"

namespace importer {

// The value of COMSPEC cut to 75 characters; with COMSPEC unset, the doscmd among this
// program's helpers (so an installed tabimprt works without any setting), uncut.
using CommandInterpreterPath = std::string;
CommandInterpreterPath CommandInterpreter();

// The archives the packing commands name: a group's (from "$\\b", without extension)
// and the import archive (from "conv").
std::string GroupArchive(std::string_view group_name);
std::string ImportArchive(std::string_view archive_name);

// Command tails, names inserted unchanged (a name without extension means .ZIP).
std::string UnpackGroupsCommand(std::string_view archive_name);
std::string UnpackTablaturesCommand(std::string_view archive_name, std::string_view group_name);
std::string PackGroupCommand(std::string_view group_name);
std::string PackArchiveCommand(std::string_view archive_name);

// How a command ended. The run itself examines neither part (the listings tell it what
// happened); they only go into the report on standard error after the screen.
struct CommandResult {
  int start_error = 0;  // the DOS error number when the interpreter could not be started
  int exit_code = 0;    // otherwise the interpreter's, which passes the archiver's on
};

// Starts the command interpreter with the whole tail and waits. An interrupt that
// comes before or during the command stops the run there (interrupted_run.h).
CommandResult RunCommand(const CommandInterpreterPath& interpreter, std::string_view tail);

// Reads (checked) and drops every line up to and including the first that begins with
// "Se"; stops at the end of a listing that has none.
void SkipListingHeader(dos::TextFile& listing, std::string_view where);

// Cuts text before its last '.' that has at least one character behind it and answers
// how many characters stood behind that '.'. Without such a '.' the whole text goes.
std::uint16_t StripExtension(String255& text);

// The group name of a group-listing line: lead-in dropped, cut before the last '.'.
ShortString<100> GroupNameOf(String255 line);

}  // namespace importer
