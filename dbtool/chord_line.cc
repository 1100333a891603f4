#include "dbtool/chord_line.h"

#include <array>

namespace chorixdb {

namespace {

// What may follow a root, in any combination: qualities, added and altered notes. The
// longer spellings come first, so that "maj7" is read as "maj" "7" and not as "m" "aj7",
// and "6/9" is taken before a slash can start a bass note.
constexpr std::array<std::string_view, 24> kQualityParts = {
    "maj", "min", "dim", "aug", "sus", "add", "6/9", "#11", "b13", "11", "13", "b5",
    "#5",  "b9",  "#9",  "m",   "M",   "+",   "2",   "4",   "5",   "6",   "7",  "9"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a note name at the start of s: a letter A to G and an optional '#' or 'b'.
std::size_t NoteLength(std::string_view s) {
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return 0;
  return s.size() > 1 && (s[1] == '#' || s[1] == 'b') ? 2 : 1;
}

// The length of the quality at the start of s: parts from the list, "add" only before a
// number, and parentheses around some of them, as in "m(add9)".
std::size_t QualityLength(std::string_view s) {
  std::size_t at = 0;
  int open = 0;
  while (at < s.size()) {
    if (s[at] == '(') {
      ++open;
      ++at;
      continue;
    }
    if (s[at] == ')' && open > 0) {
      --open;
      ++at;
      continue;
    }
    std::size_t taken = 0;
    for (std::string_view part : kQualityParts)
      if (s.substr(at).starts_with(part)) {
        taken = part.size();
        break;
      }
    if (taken == 0) break;
    if (s.substr(at, taken) == "add" && (at + taken >= s.size() || !IsDigit(s[at + taken]))) break;
    at += taken;
  }
  return open == 0 ? at : 0;
}

// A bar mark, a repeat mark (x2, 2x, (x2)), a beat slash or "no chord".
bool IsMark(std::string_view token) {
  for (std::string_view bar : {"|", "||", "|:", ":|", "/", "%", "N.C.", "N.C"})
    if (token == bar) return true;
  if (token.size() > 2 && token.front() == '(' && token.back() == ')') token = token.substr(1, token.size() - 2);
  if (token.size() < 2 || token.size() > 3) return false;
  std::string_view digits;
  if (token.front() == 'x' || token.front() == 'X')
    digits = token.substr(1);
  else if (token.back() == 'x' || token.back() == 'X')
    digits = token.substr(0, token.size() - 1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (!IsDigit(c)) return false;
  return true;
}

}  // namespace

std::optional<ChordSymbol> ParseChord(std::string_view token) {
  std::size_t root = NoteLength(token);
  if (root == 0) return std::nullopt;
  std::string_view rest = token.substr(root);
  std::size_t quality = QualityLength(rest);
  std::string_view bass = rest.substr(quality);
  if (!bass.empty()) {
    if (bass.size() < 2 || bass[0] != '/' || NoteLength(bass.substr(1)) != bass.size() - 1) return std::nullopt;
    bass.remove_prefix(1);
  }
  return ChordSymbol{token.substr(0, root), rest.substr(0, quality), bass};
}

std::optional<std::vector<ChordToken>> ChordLineTokens(std::string_view line) {
  std::vector<ChordToken> tokens;
  bool any_chord = false;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string_view token = line.substr(at, end - at);
    bool chord = ParseChord(token).has_value();
    if (!chord && !IsMark(token)) return std::nullopt;
    any_chord = any_chord || chord;
    tokens.push_back({at, std::string(token), chord});
    at = end;
  }
  if (!any_chord) return std::nullopt;
  return tokens;
}

}  // namespace chorixdb
