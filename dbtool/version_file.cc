#include "dbtool/version_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "upgrader/database.h"

namespace chorixdb {

VersionInfo ReadVersion(const Database& db) {
  VersionInfo info;
  InputFile file;
  if (!db.Open(file, kVersionFileName)) return info;
  info.present = true;
  // The first line as the upgrader reads it: up to CR, Ctrl-Z or the end, cut at 255.
  std::array<char, 512> head{};
  std::size_t got = file.ReadAt(0, head);
  std::string_view bytes(head.data(), got);
  std::size_t end = bytes.find_first_of("\r\x1A");
  if (end == std::string_view::npos) end = bytes.size();
  info.line = std::string(bytes.substr(0, std::min<std::size_t>(end, 255)));
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {kVersionBeta, "beta"}, {kVersion07, "0.7"}, {kVersion10, "1.0"},
      {kVersion11, "1.1"},    {kVersion12, "1.2"}, {CurrentVersion, "1.3"}};
  for (std::size_t i = 0; i < std::size(kKnown); ++i) {
    if (info.line == kKnown[i].first) {
      info.name = kKnown[i].second;
      info.form = i < 2 ? TextForm::kRaw : TextForm::kCompressed;
    }
  }
  return info;
}

std::string HexBytes(std::string_view text) {
  std::string hex;
  for (unsigned char c : text) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", c);
    if (!hex.empty()) hex += ' ';
    hex += two;
  }
  return hex;
}

}  // namespace chorixdb
