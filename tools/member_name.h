// The file name under which an archive member is extracted: never a path, never a
// character that a command line or a DOS name treats specially, never a hidden file.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/listing_layout.h"

namespace tools {

// stored is the member's name as the archive holds it; utf8 tells that it is UTF-8
// (general-purpose bit 11) rather than code page 437. Everything up to the last '/' or
// '\' is dropped; characters below 20h, the blank and < > | " * ? : become '_', and so
// does a leading '.'. No name (nullopt) for "", "." and "..", such as a directory entry.
std::optional<std::string> SafeMemberName(std::string_view stored, bool utf8);

// The longest name a member is extracted under: the importer reads a listing line's
// name and the two blanks behind it (its bass mark for a .btab) as at most 100
// characters, and could not find a file of a longer name.
constexpr std::size_t kLongestMemberName = listing::kListedNameCapacity - listing::kTrailingBlanks.size();

// The names extracted in one run, so that a later member never overwrites an earlier
// one whose flat name is the same (or differs only in case): it gets the first free
// numbered form of its own name, the number put before the last '.', "SONG(2).CRD",
// "SONG(3).CRD", ..., so that the extension stays as it was and the importer still
// sees the file's kind, and the bass mark of a .btab. A longer name than
// kLongestMemberName is cut before its last '.' (before the number, when it gets one).
class RunNames {
 public:
  // name itself (cut to the longest) while no member of this run took it, else its
  // first free numbered form.
  std::string Distinct(std::string_view name);
  // Marks name as extracted in this run.
  void Take(std::string_view name);

 private:
  std::set<std::string> taken_;                   // upper-cased, as DOS names compare
  std::map<std::string, unsigned> next_number_;  // per upper-cased name: where its search goes on
};

}  // namespace tools
