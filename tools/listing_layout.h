// The layout of pkunzip's listing as the importer reads it back: by fixed widths, not
// by parsing, so pkunzip's line and the importer's work directories, which the line
// names, decide where the importer cuts.
//
//   Searching ZIP: $\AC_DC.ZIP
//     Inflating: $\b\Thunderstruck.btab␣␣
//
// pkunzip writes the pieces and the importer's commands and cuts are made of them, so
// a change here moves both. The cuts are pinned as well: the importer tells a warning
// line from a member's line by what the same cuts leave of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tools::listing {

// The line that ends the header; the importer looks at its first two letters only.
inline constexpr std::string_view kSearchingPrefix = "Searching ZIP: ";
inline constexpr std::string_view kHeaderEnd = kSearchingPrefix.substr(0, 2);

// An extracted member's line: prefix, destination, '\', name, trailing blanks.
inline constexpr std::string_view kInflatedPrefix = "  Inflating: ";
inline constexpr std::string_view kStoredPrefix = " Extracting: ";
inline constexpr std::string_view kTrailingBlanks = "  ";
static_assert(kInflatedPrefix.size() == kStoredPrefix.size(), "the importer cuts both kinds of line alike");

// The importer's work directories that the unpacking commands name as destinations: the
// groups go into "$", a group's tablatures into its subdirectory "b".
inline constexpr std::string_view kGroupDirectory = "$";
inline constexpr std::string_view kTablatureSubdirectory = "b";
inline constexpr std::string_view kTablatureDirectory = "$\\b";
static_assert(kTablatureDirectory.size() == kGroupDirectory.size() + 1 + kTablatureSubdirectory.size() &&
              kTablatureDirectory.starts_with(kGroupDirectory) && kTablatureDirectory[kGroupDirectory.size()] == '\\' &&
              kTablatureDirectory.ends_with(kTablatureSubdirectory),
              "the tablatures' directory is the subdirectory of the groups' one");

// What the importer drops of a line before the name: of a group listing's line, before
// the group archive; of a tablature listing's line, before the tablature file.
inline constexpr std::size_t kGroupLeadIn = kInflatedPrefix.size() + kGroupDirectory.size() + 1;
inline constexpr std::size_t kTablatureLeadIn = kInflatedPrefix.size() + kTablatureDirectory.size() + 1;
// A warning line ("PKUNZIP: (W18) Warning! can't find *.num!") is cut at the same widths,
// and the importer knows it by what is left: "Warning! can" and "rning! can't ".
static_assert(kGroupLeadIn == 15 && kTablatureLeadIn == 17, "the importer knows warning lines by these cuts");

// What the importer keeps of a line behind the lead-in: the name and its trailing blanks.
inline constexpr std::size_t kListedNameCapacity = 100;

// A bass tablature (.btab) is told by the four letters behind its name's last '.' and the trailing blanks.
inline constexpr std::size_t kBassExtensionWidth = std::string_view("btab").size() + kTrailingBlanks.size();

}  // namespace tools::listing
