#include "dbtool/openlyrics.h"

#include <array>
#include <utility>

#include "dbtool/utf8_text.h"

namespace chorixdb {

namespace {

// Qualities as they are written, against the chord table: its shortcode where it gives
// one, its formula where it gives none.
constexpr std::pair<std::string_view, std::string_view> kStructures[] = {
    {"", ""},                    {"M", ""},
    {"maj", ""},                 {"m", "min"},
    {"min", "min"},              {"5", "power"},
    {"aug", "aug"},              {"+", "aug"},
    {"dim", "dim"},              {"7", "dom7"},
    {"maj7", "maj7"},            {"M7", "maj7"},
    {"m7", "min7"},              {"min7", "min7"},
    {"dim7", "dim7"},            {"m7b5", "halfdim7"},
    {"mmaj7", "minmaj7"},        {"mM7", "minmaj7"},
    {"minmaj7", "minmaj7"},      {"augmaj7", "augmaj7"},
    {"7b5", "3-d5-m7"},          {"7#5", "aug7"},
    {"aug7", "aug7"},            {"+7", "aug7"},
    {"6", "maj6"},               {"m6", "min6"},
    {"min6", "min6"},            {"9", "dom9"},
    {"7b9", "dom9b"},            {"maj9", "maj9"},
    {"M9", "maj9"},              {"m9", "min9"},
    {"min9", "min9"},            {"mmaj9", "minmaj9"},
    {"aug9", "aug9"},            {"+9", "aug9"},
    {"m9b5", "halfdim9"},        {"11", "3-5-m7-9-11"},
    {"maj11", "3-5-7-9-11"},     {"m11", "m3-5-m7-9-11"},
    {"13", "3-5-m7-9-11-13"},    {"maj13", "3-5-7-9-11-13"},
    {"m13", "m3-5-m7-9-11-13"},  {"sus", "sus4"},
    {"sus4", "sus4"},            {"4", "sus4"},
    {"sus2", "sus2"},            {"2", "sus2"},
    {"add9", "add9"},            {"madd9", "m3-5-9"},
    {"m(add9)", "m3-5-9"},       {"6/9", "3-5-6-9"},
    {"69", "3-5-6-9"},           {"6sus4", "4-5-6"},
    {"7sus4", "4-5-m7"},         {"7sus", "4-5-m7"},
    {"7sus2", "2-5-m7"},         {"maj7sus4", "4-5-7"},
    {"9sus4", "4-5-m7-9"},       {"9sus", "4-5-m7-9"},
};

// '&', '<', '>' and '"' as XML entities, nothing for any other character.
std::string_view EntityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

// Text in UTF-8 for XML.
void AppendEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    std::string_view entity = EntityOf(c);
    if (entity.empty())
      out += c;
    else
      out += entity;
  }
}

void AppendChord(std::string& out, const ChordToken& token) {
  std::optional<ChordSymbol> chord = token.chord ? ParseChord(token.text) : std::nullopt;
  if (!chord) {  // a bar, repeat or no-chord mark: no root to name it by
    out += "<comment>";
    AppendEscaped(out, token.text);
    out += "</comment>";
    return;
  }
  out += "<chord root=\"";
  out += chord->root;
  std::optional<std::string_view> structure = ChordStructure(chord->quality);
  if (structure && !structure->empty()) {
    out += "\" structure=\"";
    out += *structure;
  }
  if (!chord->bass.empty()) {
    out += "\" bass=\"";
    out += chord->bass;
  }
  out += "\"/>";
}

// Code page 437 text for XML; every byte is a character that XML allows, control bytes
// being shown as their glyphs.
void AppendEscapedCp437(std::string& out, std::string_view cp437) {
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    std::string_view entity = EntityOf(cp437[i]);
    if (entity.empty())
      AppendNameUtf8(out, cp437.substr(i, 1));
    else
      out += entity;
  }
}

void AppendLine(std::string& out, const SheetLine& line) {
  WalkLine(
      line, [&](std::string_view piece) { AppendEscapedCp437(out, piece); },
      [&](const ChordToken& token) { AppendChord(out, token); });
}

// Verse names by section: v for verses and blocks without a label, o for tablature and
// labels of other sections. The schema numbers a name other than v up to 99; past that
// the block is named as a verse.
class VerseNames {
 public:
  std::string Next(const SheetBlock& block) {
    char letter = LetterOf(block);
    int& count = counts_[static_cast<unsigned char>(letter)];
    if (letter != 'v' && count == 99) return Next(SheetBlock{});
    return letter + std::to_string(++count);
  }

 private:
  static char LetterOf(const SheetBlock& block) {
    if (block.section == Section::kNone) return block.tab ? 'o' : 'v';
    // By Section: kNone (above), kVerse, kChorus, kPreChorus, kBridge, kIntro, kEnding, kOther.
    constexpr std::string_view kLetters = "-vcpbieo";
    return kLetters[static_cast<std::size_t>(block.section)];
  }
  std::array<int, 128> counts_{};
};

}  // namespace

std::optional<std::string_view> ChordStructure(std::string_view quality) {
  for (const auto& [written, structure] : kStructures)
    if (written == quality) return structure;
  return std::nullopt;
}

std::string OpenLyricsDocument(std::string_view title, const SongSheet& sheet) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<song xmlns=\"http://openlyrics.info/namespace/2009/song\" version=\"0.9\" createdIn=\"chorixdb\">\n"
      "  <properties>\n"
      "    <titles>\n"
      "      <title>";
  AppendEscaped(out, title);
  out +=
      "</title>\n"
      "    </titles>\n"
      "  </properties>\n"
      "  <lyrics>\n";
  VerseNames names;
  for (const SheetBlock& block : sheet.blocks) {
    out += "    <verse name=\"" + names.Next(block) + "\">\n      <lines>";
    if (!block.label.empty()) {
      out += "<comment>";
      AppendEscapedCp437(out, block.label);
      out += "</comment>";
    }
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
      if (i > 0) out += "<br/>";
      AppendLine(out, block.lines[i]);
    }
    out += "</lines>\n    </verse>\n";
  }
  // The schema wants one verse at least, so an empty text gives one empty verse.
  if (sheet.blocks.empty()) out += "    <verse name=\"v1\">\n      <lines/>\n    </verse>\n";
  out += "  </lyrics>\n</song>\n";
  return out;
}

}  // namespace chorixdb
