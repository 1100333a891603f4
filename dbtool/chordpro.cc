#include "dbtool/chordpro.h"

#include <algorithm>
#include <span>
#include <vector>

#include "dbtool/utf8_text.h"

namespace chorixdb {

namespace {

// ChordPro has no escape: a reader takes '{' ... '}' anywhere in a line for a directive,
// and '[' ... ']' in a directive for a chord. Braces become parentheses in every line,
// brackets too in a directive's argument.
void Unbrace(std::span<char> utf8, bool brackets) {
  for (char& c : utf8) {
    if (c == '{' || (brackets && c == '[')) c = '(';
    if (c == '}' || (brackets && c == ']')) c = ')';
  }
}

void AppendLine(std::string& out, std::string_view cp437) {
  std::size_t start = out.size();
  AppendNameUtf8(out, cp437);
  Unbrace(std::span(out).subspan(start), false);
}

std::string Directive(std::string_view name, std::string_view utf8) {
  std::string argument(utf8);
  Unbrace(argument, true);
  return "{" + std::string(name) + ": " + argument + "}\n";
}

// Lyrics that a ChordPro reader would take for a chord in brackets, or for a comment
// from '#' on, go out verbatim as tablature.
bool NeedsVerbatim(std::string_view cp437) {
  return std::any_of(cp437.begin(), cp437.end(), [](char c) { return c == '[' || c == ']' || c == '#'; });
}

void AppendMerged(std::string& out, const SheetLine& line) {
  WalkLine(
      line, [&](std::string_view piece) { AppendLine(out, piece); },
      [&](const ChordToken& token) { out += "[" + token.text + "]"; });
  out += '\n';
}

void AppendTab(std::string& out, const std::vector<SheetLine>& lines) {
  out += "{start_of_tab}\n";
  for (const SheetLine& line : lines) {
    AppendLine(out, line.text);
    out += '\n';
  }
  out += "{end_of_tab}\n";
}

}  // namespace

std::string ChordProText(std::string_view title, const SongSheet& sheet) {
  std::string out = Directive("title", title);
  for (const SheetBlock& block : sheet.blocks) {
    out.append(static_cast<std::size_t>(block.blank_lines_before), '\n');
    if (!block.label.empty()) out += Directive("comment", NameUtf8(block.label));
    if (block.tab) {
      AppendTab(out, block.lines);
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
      AppendTab(out, {line});
    }
    if (chorus) out += "{end_of_chorus}\n";
  }
  out.append(static_cast<std::size_t>(sheet.blank_lines_after), '\n');
  return out;
}

}  // namespace chorixdb
