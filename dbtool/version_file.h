// The version file of a Chorix directory and what its first line tells about the texts.
#pragma once

#include <string>
#include <string_view>

#include "dbtool/db_files.h"

namespace chorixdb {

// How the song texts of a data file are stored.
enum class TextForm {
  kRaw,         // before 1.0: the text itself
  kCompressed,  // 1.0 on: the LZW payload
  kUnknown      // the version file is missing or holds no known text
};

struct VersionInfo {
  bool present = false;
  std::string line;        // the first line as stored (CP437), at most 255 bytes
  std::string_view name;   // "beta", "0.7", ... "1.3"; empty when the text is not known
  TextForm form = TextForm::kUnknown;
};

VersionInfo ReadVersion(const Database& db);

// The two-digit hexadecimal bytes of text, separated by blanks.
std::string HexBytes(std::string_view text);

}  // namespace chorixdb
