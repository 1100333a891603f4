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
#include "tools/listing_layout.h"

namespace importer {

namespace {

namespace listing = tools::listing;

constexpr char kProcedure[] = "ConvertTablatures";
constexpr char kTempEntry[] = "temp.$$$";
// What an unpacker's warning line leaves, cut at the lead-ins: in the group line (behind
// its '!') and in the title.
constexpr std::string_view kGroupWarning = "!Warning! can";
constexpr std::string_view kTitleWarning = "rning! can't ";
constexpr std::uint8_t kFirstTitleRow = 12;
constexpr std::uint8_t kLastTitleRow = 22;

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
  ShortString<100> previous_title;
  ShortString<listing::kListedNameCapacity> listing_name, previous_listing_name;
  ShortString<100> title;
  bool stop = false;
  int saved_x = 1, saved_y = 1;
  String255 line;
  do {
    dos::Checked({kProcedure, "read", "tablature listing"}, [&] { return group.tablature_listing.ReadLine(line); });
    line.EraseFront(listing::kTablatureLeadIn);
    if (line.empty()) {                 // The end of the group's lines
      stop = true;
      continue;                         // to the loop test, which ends the loop
    }
    previous_listing_name = listing_name;
    listing_name = line.view();
    const std::uint16_t removed = StripExtension(line);
    const bool bass = removed == listing::kBassExtensionWidth;
    title = line.view();
    BlanksForUnderscores(title);
    if (bass) title.Append(" (bass)");

    dos::Checked({kProcedure, "change into", listing::kTablatureDirectory},
                 [] { return dos::ChangeDir(listing::kTablatureDirectory); });
    const bool group_warning = group.group_line.StartsWith(kGroupWarning);
    const bool title_warning = title.StartsWith(kTitleWarning);

    dos::TextFile tablature;  // A Unix-format file must not read as one cut line
    const bool opened = IsPlainName(listing_name) && tablature.OpenRead(listing_name, LineEnds::kCrOrLf) == 0;
    if (opened && !group_warning && !title_warning) {
      ShortString<100> title_line("@tab: ");
      title_line.Append(title.view());

      dos::TextFile entry;
      dos::Checked({kProcedure, "create", kTempEntry}, [&] { return entry.Create(kTempEntry); });
      const dos::Where write_entry{kProcedure, "write", kTempEntry};
      dos::Checked(write_entry, [&] { return entry.WriteLine(group.group_line); });
      dos::Checked(write_entry, [&] { return entry.WriteLine(title_line); });
      dos::Checked(write_entry, [&] { return entry.WriteLine({}); });

      ShowTitle(title_line, group.row_counter, saved_x, saved_y);

      const dos::Where read_tablature{kProcedure, "read", listing_name};
      do {
        dos::Checked(read_tablature, [&] { return tablature.ReadLine(line); });
        StripEntryMarks(line);
        dos::Checked(write_entry, [&] { return entry.WriteLine(line); });
      } while (!tablature.AtEnd());

      dos::Checked({kProcedure, "close", kTempEntry}, [&] { return entry.Close(); });
      dos::Checked({kProcedure, "close", listing_name}, [&] { return tablature.Close(); });
      dos::Checked({kProcedure, "delete", listing_name}, [&] { return dos::Erase(listing_name); });
      dos::Checked({kProcedure, "rename to", listing_name},
                   [&] { return dos::Rename(kTempEntry, listing_name); });

      if (previous_title == title.view() && !previous_listing_name.Contains(".chx")) {
        dos::Unchecked({kProcedure, "delete", previous_listing_name},
                       [&] { return dos::Erase(previous_listing_name); });
        console::GotoXY(saved_x, saved_y);
        console::Write("   (* Deleted: Duplicate *)");
      }
    } else if (opened) {
      dos::Checked({kProcedure, "close", listing_name}, [&] { return tablature.Close(); });
    }
    dos::Checked({kProcedure, "change back from", listing::kTablatureDirectory},
                 [] { return dos::ChangeDir("..\\.."); });
    previous_title = title;
  } while (!group.tablature_listing.AtEnd() && !stop);
}

}  // namespace importer
