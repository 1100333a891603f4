#include "tools/member_name.h"

#include "tools/archive_name.h"
#include "tools/cp437.h"

namespace tools {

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

}  // namespace tools
