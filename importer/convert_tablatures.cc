#include "importer/convert_tablatures.h"

#include <string>
#include <string_view>

#include "common/dos_text.h"
#include "common/fix_case.h"
#include "importer/archiver_commands.h"
#include "importer/underscores.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace importer {

namespace {

constexpr char kProcedure[] = "ConvertTablatures";
constexpr char kTempEntry[] = "temp.$$$";
constexpr std::string_view kGroupWarning = "!Warning! can";
constexpr std::string_view kTitleWarning = "rning! can't ";
constexpr std::uint8_t kFirstTitleRow = 12;
constexpr std::uint8_t kLastTitleRow = 22;

std::string Where(std::string_view operation, std::string_view name) {
  return dos::Where(kProcedure, operation, name);
}

// Writes the screen title on the counter's row with a clear row below it, and answers
// the cursor position just behind the title.
void ShowTitle(const ShortString<100>& title_line, std::uint8_t& row_counter, int& saved_x, int& saved_y) {
  String255 screen_title(title_line.view());
  FixCase(screen_title);
  console::GotoXY(1, row_counter);
  console::Write(screen_title.view());
  saved_x = console::WhereX();
  saved_y = console::WhereY();
  console::ClrEol();
  console::GotoXY(1, row_counter + 1);
  console::ClrEol();
  row_counter = row_counter >= kLastTitleRow ? kFirstTitleRow : static_cast<std::uint8_t>(row_counter + 1);
}

// The unpacker lists every file as a plain name in "$\b". A listing name that is a path
// would reach a file outside the group's work directory and rewrite or delete it, so it
// is treated as a file that cannot be opened.
bool IsPlainName(std::string_view name) { return name.find_first_of("\\/") == std::string_view::npos; }

}  // namespace

void StripEntryMarks(String255& line) {
  while (!line.empty() && (line[0] == '!' || line[0] == '%' || line[0] == '@')) line.EraseFront(1);
}

void ConvertTablatures(GroupHandOver group) {
  ShortString<100> previous_title;  // 1
  ShortString<100> listing_name, previous_listing_name, title;
  bool stop = false;
  int saved_x = 1, saved_y = 1;
  String255 line;
  do {
    dos::Checked(Where("read", "tablature listing"), [&] { return group.tablature_listing.ReadLine(line); });  // 2
    line.EraseFront(kTablatureLeadIn);  // 3
    if (line.empty()) {                 // 4: the end of the group's lines
      stop = true;
      continue;                         // to the loop test, which ends the loop
    }
    previous_listing_name = listing_name;  // 5
    listing_name = line.view();
    const std::uint16_t removed = StripExtension(line);  // 6
    const bool bass = removed == 6;                      // 7
    title = line.view();                                 // 8
    BlanksForUnderscores(title);
    if (bass) title.Append(" (bass)");

    dos::Checked(Where("change into", "$\\b"), [] { return dos::ChangeDir("$\\b"); });  // 9
    const bool group_warning = group.group_line.StartsWith(kGroupWarning);             // 10
    const bool title_warning = title.StartsWith(kTitleWarning);

    dos::TextFile tablature;  // 11: a Unix-format file must not read as one cut line
    const bool opened = IsPlainName(listing_name) && tablature.OpenRead(listing_name, LineEnds::kCrOrLf) == 0;
    if (opened && !group_warning && !title_warning) {
      ShortString<100> title_line("@tab: ");  // 12
      title_line.Append(title.view());

      dos::TextFile entry;  // 13
      dos::Checked(Where("create", kTempEntry), [&] { return entry.Create(kTempEntry); });
      const std::string write_entry = Where("write", kTempEntry);
      dos::Checked(write_entry, [&] { return entry.WriteLine(group.group_line); });
      dos::Checked(write_entry, [&] { return entry.WriteLine(title_line); });
      dos::Checked(write_entry, [&] { return entry.WriteLine({}); });

      ShowTitle(title_line, group.row_counter, saved_x, saved_y);  // 14

      const std::string read_tablature = Where("read", listing_name);  // 15
      do {
        dos::Checked(read_tablature, [&] { return tablature.ReadLine(line); });
        StripEntryMarks(line);
        dos::Checked(write_entry, [&] { return entry.WriteLine(line); });
      } while (!tablature.AtEnd());

      dos::Checked(Where("close", kTempEntry), [&] { return entry.Close(); });  // 16
      dos::Checked(Where("close", listing_name), [&] { return tablature.Close(); });
      dos::Checked(Where("delete", listing_name), [&] { return dos::Erase(listing_name); });  // 17
      dos::Checked(Where("rename to", listing_name),                                        // 18
                   [&] { return dos::Rename(kTempEntry, listing_name); });

      if (previous_title == title.view() && !previous_listing_name.Contains(".chx")) {  // 19
        dos::Unchecked(Where("delete", previous_listing_name),
                       [&] { return dos::Erase(previous_listing_name); });
        console::GotoXY(saved_x, saved_y);
        console::Write("   (* Deleted: Duplicate *)");
      }
    } else if (opened) {
      dos::Checked(Where("close", listing_name), [&] { return tablature.Close(); });
    }
    dos::Checked(Where("change back from", "$\\b"), [] { return dos::ChangeDir("..\\.."); });  // 20
    previous_title = title;                                                                    // 21
  } while (!group.tablature_listing.AtEnd() && !stop);                                         // 22
}

}  // namespace importer
