// The song sheet and its ChordPro and OpenLyrics writers on any text: the sheet loses,
// adds and moves nothing (its lines, chords put back at their columns, give the text's
// non-blank lines, each label line as its label), every ChordPro line is a directive or
// holds no brace, and both outputs are UTF-8 without control characters but line ends.
//
// The input is the title's length (one byte), the title, then the text; all code page 437.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbtool/chordpro.h"
#include "dbtool/openlyrics.h"
#include "dbtool/song_sheet.h"
#include "dbtool/utf8_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using chorixdb::ChordToken;
using chorixdb::SheetBlock;
using chorixdb::SheetLine;
using chorixdb::SongSheet;

// The text's lines as the sheet reads them (CR LF, LF or CR; tabs to 8 columns), blank
// ones left out, trailing blanks cut.
std::vector<std::string> NonBlankLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back().append(8 - lines.back().size() % 8, ' ');
    } else {
      lines.back() += c;
    }
  }
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) kept.push_back(line);
  }
  return kept;
}

std::string ChordLine(const std::vector<ChordToken>& chords) {
  std::string line;
  for (const ChordToken& token : chords) {
    fuzz::Require(token.column >= line.size() + (line.empty() ? 0 : 1), "chords in order, a blank between");
    line.append(token.column - line.size(), ' ');
    line += token.text;
  }
  return line;
}

// The sheet written back as the lines it was read from.
std::vector<std::string> SheetLines(const SongSheet& sheet, const std::vector<std::string>& text) {
  std::vector<std::string> lines;
  for (const SheetBlock& block : sheet.blocks) {
    if (!block.label.empty()) {
      std::size_t at = lines.size();
      fuzz::Require(at < text.size() && chorixdb::ReadLabel(text[at]).text == block.label, "a label where its line is");
      lines.push_back(text[at]);
    }
    for (const SheetLine& line : block.lines) {
      if (!line.chords.empty()) lines.push_back(ChordLine(line.chords));
      std::string lyrics = line.text.substr(0, line.text.find_last_not_of(' ') + 1);
      if (!lyrics.empty()) lines.push_back(lyrics);
    }
  }
  return lines;
}

// UTF-8 with no control character but LF.
bool CleanUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    if (length == 1 && ((c < 0x20 && c != '\n') || c == 0x7F)) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  std::size_t title_size = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  std::string title = chorixdb::NameUtf8(input.substr(1, title_size));
  std::string_view text = input.substr(1 + title_size);

  SongSheet sheet = chorixdb::ReadSongSheet(text);
  std::vector<std::string> lines = NonBlankLines(text);
  fuzz::Require(SheetLines(sheet, lines) == lines, "the sheet gives back the text's lines");

  std::string chordpro = chorixdb::ChordProText(title, sheet);
  fuzz::Require(CleanUtf8(chordpro), "ChordPro is clean UTF-8");
  for (std::size_t start = 0; start < chordpro.size();) {
    std::size_t end = chordpro.find('\n', start);
    std::string_view line = std::string_view(chordpro).substr(start, end - start);
    bool directive = line.starts_with('{') && line.ends_with('}') &&
                     line.find_first_of("{}", 1) == line.size() - 1;
    fuzz::Require(directive || line.find_first_of("{}") == std::string_view::npos, "braces only around a directive");
    start = end + 1;
  }
  std::string openlyrics = chorixdb::OpenLyricsDocument(title.empty() ? "t" : title, sheet);
  fuzz::Require(CleanUtf8(openlyrics), "OpenLyrics is clean UTF-8");
  return 0;
}
