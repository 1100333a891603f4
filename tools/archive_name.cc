#include "tools/archive_name.h"

#include "common/letter_case.h"

namespace tools {

std::string_view LastComponent(std::string_view dos_name) {
  std::size_t cut = dos_name.find_last_of("/\\");
  return cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1);
}

std::string ZipFileName(std::string_view dos_name) {
  std::string name(dos_name);
  if (LastComponent(dos_name).find('.') == std::string_view::npos) name += ".ZIP";
  return name;
}

std::string ReportedName(std::string_view dos_name) {
  std::string name(dos_name);
  UpCaseAll(name);
  return name;
}

}  // namespace tools
