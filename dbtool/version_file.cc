/*
 * Reads the first line of the version file and looks it up among the known version texts to learn
 * how the song texts are stored. Without an opened file the result keeps present false, a failed
 * read throws, and a line that matches no known text leaves the name empty and the form unknown.
 */
#include "dbtool/version_file.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "common/dos_text.h"
#include "common/short_string.h"
#include "upgrader/database.h"

using common::DosTextReader;
using common::String255;
using upgrader::kCurrentVersion;
using upgrader::kVersion07;
using upgrader::kVersion10;
using upgrader::kVersion11;
using upgrader::kVersion12;
using upgrader::kVersionBeta;
using upgrader::kVersionFileName;

namespace chorixdb {

VersionInfo ReadVersion(const Database& db) {
  VersionInfo info;
  InputFile file;
  if (!db.Open(file, kVersionFileName)) return info;
  info.present = true;
  // The first line as the upgrader reads it.
  String255 line;
  DosTextReader reader(file.fd());
  if (int err = reader.ReadLine(line)) throw DbError(HostErrorText("cannot read " + file.dos_name(), err));
  info.line = line.str();
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {kVersionBeta, "beta"}, {kVersion07, "0.7"}, {kVersion10, "1.0"},
      {kVersion11, "1.1"},    {kVersion12, "1.2"}, {kCurrentVersion, "1.3"}};
  for (std::size_t i = 0; i < std::size(kKnown); ++i) {
    if (info.line == kKnown[i].first) {
      info.name = kKnown[i].second;
      // The order of kKnown decides the form: the first two entries are raw, so a compressed
      // version must stand behind them.
      info.form = i < 2 ? TextForm::kRaw : TextForm::kCompressed;
    }
  }
  return info;
}

std::string HexBytes(std::string_view text) {
  std::string hex;
  // With a signed char, 0xE1 would widen to FFFFFFE1 instead of two digits.
  for (unsigned char c : text) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", c);
    if (!hex.empty()) hex += ' ';
    hex += two;
  }
  return hex;
}

}  // namespace chorixdb
