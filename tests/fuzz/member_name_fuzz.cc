// The member-name mapping of the unpacker on arbitrary stored names, code page 437 or
// UTF-8, as one run extracts them: each result is one safe flat name (no path, no
// special or control character, not hidden, never "." or ".."), only a name whose last
// component is empty, "." or ".." gets none, and no two names of the run are the same
// or differ only in case, none is longer than the importer reads back, while a name
// not taken yet that is not too long stays as it is.
//
// The input is a byte whose low bit says UTF-8, then the stored names separated by NUL
// (which no stored name holds).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/letter_case.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/member_name.h"

using common::UpCase;

namespace {

std::string_view LastComponentOf(std::string_view stored) {
  std::size_t cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

bool IsSafeCharacter(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && std::string_view(" <>|\"*?:/\\").find(c) == std::string_view::npos;
}

std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpCase(c);
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  std::string_view names = fuzz::AsText({data + 1, size - 1});
  tools::RunNames run;
  std::set<std::string> taken;  // upper-cased
  while (!names.empty()) {
    std::size_t nul = names.find('\0');
    std::string_view stored = names.substr(0, nul);
    names.remove_prefix(nul == std::string_view::npos ? names.size() : nul + 1);

    const std::optional<std::string> name = tools::SafeMemberName(stored, utf8);
    std::string_view last = LastComponentOf(stored);
    const bool nameless = last.empty() || last == "." || last == "..";
    fuzz::Require(name.has_value() != nameless, "a name exactly when the last component is one");
    if (!name) continue;
    fuzz::Require(!name->empty() && name->front() != '.', "a name is never empty or hidden");
    for (char c : *name) fuzz::Require(IsSafeCharacter(c), "a name holds no separator, special or control character");
    fuzz::Require(name->size() <= last.size(), "a name is never longer than the stored last component");

    const std::string distinct = run.Distinct(*name);
    for (char c : distinct) fuzz::Require(IsSafeCharacter(c), "a distinct name is safe too");
    fuzz::Require(!taken.count(Upper(distinct)), "no two names of a run are the same, ignoring case");
    fuzz::Require(!distinct.empty() && distinct.front() != '.', "a distinct name is never empty or hidden");
    fuzz::Require(distinct.size() <= tools::kLongestMemberName, "a distinct name is never longer than the longest");
    if (!taken.count(Upper(*name)) && name->size() <= tools::kLongestMemberName)
      fuzz::Require(distinct == *name, "a name not taken yet and not too long stays as it is");
    run.Take(distinct);
    taken.insert(Upper(distinct));
  }
  return 0;
}
