#include "tools/archive_name.h"

#include <sys/stat.h>

#include <cstddef>

#include "common/letter_case.h"
#include "platform/dos_name.h"

using common::SameIgnoringCase;
using common::UpCased;

namespace tools {

std::string_view LastComponent(std::string_view dos_name) {
  std::size_t cut = dos_name.find_last_of("/\\");
  return cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1);
}

static bool ExistsAsWritten(const std::string& dos_name) {
  struct stat st;
  return lstat(dos::AsWritten(dos_name).c_str(), &st) == 0;
}

// dos_name with ".ZIP" added, or ".zip" where only that exists as written: a group
// archive of a lower-case name is then found under its own name, and the lookup does
// not read its whole directory (as it would for a name missing as written), once per
// group, all of "$" each time.
static std::string PlusZip(std::string_view dos_name) {
  std::string upper = std::string(dos_name) + ".ZIP";
  std::string lower = std::string(dos_name) + ".zip";
  return !ExistsAsWritten(upper) && ExistsAsWritten(lower) ? lower : upper;
}

std::string ZipFileName(std::string_view dos_name) {
  if (LastComponent(dos_name).find('.') == std::string_view::npos) return PlusZip(dos_name);
  return std::string(dos_name);
}

static bool EndsInZip(std::string_view dos_name) {
  // The size test comes first so that the subtraction can't wrap for names under four characters.
  return dos_name.size() >= 4 && SameIgnoringCase(dos_name.substr(dos_name.size() - 4), ".ZIP");
}

static bool Exists(const std::string& dos_name) {
  struct stat st;
  return stat(dos::ResolveName(dos_name).path.c_str(), &st) == 0;
}

std::string ZipFileToRead(std::string_view dos_name) {
  std::string name = ZipFileName(dos_name);
  if (Exists(name) || EndsInZip(name)) return name;
  std::string with_zip = PlusZip(dos_name);
  return Exists(with_zip) ? with_zip : name;
}

std::string ZipFileToWrite(std::string_view dos_name) {
  return EndsInZip(dos_name) ? std::string(dos_name) : std::string(dos_name) + ".ZIP";
}

std::string ReportedName(std::string_view dos_name) { return UpCased(dos_name); }

}  // namespace tools
