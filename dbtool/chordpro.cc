#include "dbtool/chordpro.h"

#include "dbtool/utf8_text.h"

namespace chorixdb {

namespace {

// A directive's argument ends at '}', and readers take '[' ... ']' in it for a chord.
std::string DirectiveArgument(std::string_view utf8) {
  std::string argument(utf8);
  for (char& c : argument) {
    if (c == '{' || c == '[') c = '(';
    if (c == '}' || c == ']') c = ')';
  }
  return argument;
}

// Lyrics that a ChordPro reader would take for markup: a chord in brackets, a directive
// in braces, or a comment from '#' on.
bool NeedsVerbatim(std::string_view cp437) { return cp437.find_first_of("[]{}#") != std::string_view::npos; }

void AppendMerged(std::string& out, const SheetLine& line) {
  WalkLine(
      line, [&](std::string_view piece) { out += NameUtf8(piece); },
      [&](const ChordToken& token) { out += "[" + token.text + "]"; });
  out += '\n';
}

void AppendTab(std::string& out, std::string_view cp437) {
  out += "{start_of_tab}\n";
  out += NameUtf8(cp437);
  out += "\n{end_of_tab}\n";
}

}  // namespace

std::string ChordProText(std::string_view title, const SongSheet& sheet) {
  std::string out = "{title: " + DirectiveArgument(title) + "}\n";
  for (const SheetBlock& block : sheet.blocks) {
    out.append(static_cast<std::size_t>(block.blank_lines_before), '\n');
    if (!block.label.empty()) out += "{comment: " + DirectiveArgument(NameUtf8(block.label)) + "}\n";
    if (block.tab) {
      out += "{start_of_tab}\n";
      for (const SheetLine& line : block.lines) out += NameUtf8(line.text) + "\n";
      out += "{end_of_tab}\n";
      continue;
    }
    bool chorus = block.section == Section::kChorus && !block.lines.empty();
    if (chorus) out += "{start_of_chorus}\n";
    for (const SheetLine& line : block.lines) {
      if (!NeedsVerbatim(line.text)) {
        AppendMerged(out, line);
        continue;
      }
      // Kept verbatim, the chords on a line of their own above it.
      if (!line.chords.empty()) AppendMerged(out, {SheetLine::Kind::kChords, std::string(), line.chords});
      AppendTab(out, line.text);
    }
    if (chorus) out += "{end_of_chorus}\n";
  }
  out.append(static_cast<std::size_t>(sheet.blank_lines_after), '\n');
  return out;
}

}  // namespace chorixdb
