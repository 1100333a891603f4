#include "tools/member_name.h"

#include <algorithm>

#include "common/letter_case.h"
#include "tools/archive_name.h"
#include "tools/utf8_to_cp437.h"

using common::UpCased;

namespace tools {
namespace {

// name with suffix before its last '.' (at its end when it has none), what stands
// before that '.' cut so that the whole takes at most kLongestMemberName characters.
// An extension that would leave no room for the rest counts as part of the name.
std::string Shaped(std::string_view name, std::string_view suffix) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot + suffix.size() >= kLongestMemberName) dot = name.size();
  const std::string_view extension = name.substr(dot);
  std::string shaped(name.substr(0, std::min(dot, kLongestMemberName - suffix.size() - extension.size())));
  shaped += suffix;
  shaped += extension;
  return shaped;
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
  std::string shaped = Shaped(name, "");
  const std::string upper = UpCased(shaped);
  if (!taken_.contains(upper)) return shaped;
  // Taken names stay taken, so the search for this name goes on where it stopped last:
  // many members of one name cost no more than one each.
  unsigned& number = next_number_[upper];
  number = std::max(number, 2u);
  std::string candidate;
  while (taken_.contains(UpCased(candidate = Shaped(name, "(" + std::to_string(number) + ")")))) ++number;
  return candidate;
}

void RunNames::Take(std::string_view name) { taken_.insert(UpCased(name)); }

}  // namespace tools
