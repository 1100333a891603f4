#include "importer/archiver_commands.h"

#include "platform/dos_error.h"
#include "platform/spawn.h"

namespace importer {

std::string UnpackGroupsCommand(std::string_view archive_name) {
  std::string tail = " /C pkunzip -o ";
  tail += archive_name;
  tail += " $ *.zip > ";
  tail += archive_name;
  tail += ".tx$";
  return tail;
}

std::string UnpackTablaturesCommand(std::string_view archive_name, std::string_view group_name) {
  std::string tail = " /C pkunzip -o $\\";
  tail += group_name;
  tail += " $\\b *.crd *.tab *.pro *.num *.btab > ";
  tail += archive_name;
  tail += ".t$$";
  return tail;
}

std::string PackGroupCommand(std::string_view group_name) {
  std::string tail = " /C pkzip -ex ..\\..\\conv\\";
  tail += group_name;
  tail += " > NUL";
  return tail;
}

std::string PackArchiveCommand(std::string_view archive_name) {
  std::string tail = " /C pkzip -ex ..\\c_";
  tail += archive_name;
  tail += ".zip > NUL";
  return tail;
}

void RunCommand(const CommandInterpreterPath& interpreter, std::string_view tail) {
  int exit_code = 0;
  (void)dos::Exec(interpreter, tail, exit_code);
}

void SkipListingHeader(dos::TextFile& listing, std::string_view where) {
  String255 line;
  while (!listing.AtEnd()) {
    dos::Checked(where, [&] { return listing.ReadLine(line); });
    if (line.StartsWith("Se")) return;
  }
}

std::uint16_t StripExtension(String255& text) {
  std::uint16_t removed = 0;
  while (!text.empty()) {
    text.Truncate(text.size() - 1);
    ++removed;
    if (!text.empty() && text[text.size() - 1] == '.') {
      text.Truncate(text.size() - 1);
      break;
    }
  }
  return removed;
}

ShortString<100> GroupNameOf(String255 line) {
  line.EraseFront(kGroupLeadIn);
  StripExtension(line);
  return ShortString<100>(line.view());
}

}  // namespace importer
