#include "tools/member_name.h"

#include <algorithm>

#include "common/letter_case.h"
#include "tools/archive_name.h"
#include "tools/cp437.h"

namespace tools {
namespace {

// name with "(number)" before its last '.', or at its end when it has none.
std::string Numbered(std::string_view name, unsigned number) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) dot = name.size();
  std::string numbered(name.substr(0, dot));
  numbered += "(" + std::to_string(number) + ")";
  numbered += name.substr(dot);
  return numbered;
}

}  // namespace

std::optional<std::string> SafeMemberName(std::string_view stored, bool utf8) {
  std::string_view last = LastComponent(stored);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  std::string name = utf8 ? Utf8ToCp437(last) : std::string(last);
  constexpr std::string_view kSpecial = " <>|\"*?:";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || kSpecial.find(c) != std::string_view::npos) c = '_';
  if (name.front() == '.') name.front() = '_';
  return name;
}

std::string RunNames::Distinct(std::string_view name) {
  const std::string upper = UpCased(name);
  if (!taken_.contains(upper)) return std::string(name);
  // Taken names stay taken, so the search for this name goes on where it stopped last:
  // many members of one name cost no more than one each.
  unsigned& number = next_number_[upper];
  number = std::max(number, 2u);
  std::string candidate;
  while (taken_.contains(UpCased(candidate = Numbered(name, number)))) ++number;
  return candidate;
}

void RunNames::Take(std::string_view name) { taken_.insert(UpCased(name)); }

}  // namespace tools
