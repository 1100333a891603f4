// The entry conversion of one group: every tablature file named by the group's
// tablature listing is rewritten in "$\b", under its own name, as an import entry:
//   "!<group>"  "@tab: <title>"  ""  <the text, marks stripped>
#pragma once

#include <cstdint>

#include "common/short_string.h"
#include "platform/text_file.h"

namespace importer {

// What the conversion run hands over for one group. On entry the current directory is
// the start directory, the listing stands just behind its "Se" line, the row counter is
// 12 and rows 12 to 22 are clear; on return the current directory is the start
// directory again and the listing is still open.
struct GroupHandOver {
  dos::TextFile& tablature_listing;
  const common::ShortString<100>& group_line;
  std::uint8_t& row_counter;  // the screen row of the next title, 12 to 22
};

void ConvertTablatures(GroupHandOver group);

// A body line loses its leading run of '!', '%' and '@' (Chorix reads them as marks).
void StripEntryMarks(common::String255& line);

}  // namespace importer
