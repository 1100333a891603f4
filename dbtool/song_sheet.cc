/*
 * Turns a stored text into blocks of lines in one forward pass. Lines are split and their tabs
 * expanded first, so that columns in a chord line and in the lyrics below it can be compared. Each
 * line is then tried as blank, tablature, label and chord line, in that order, and what is none of
 * these is lyrics. One block is open at a time, and the blank lines counted since the last one go
 * to the block that follows or, at the end, to the sheet.
 */
#include "dbtool/song_sheet.h"

#include <cctype>
#include <optional>
#include <utility>

namespace chorixdb {

namespace {

constexpr std::size_t kTabStop = 8;

std::string ExpandTabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string expanded;
  expanded.reserve(line.size());
  // The length so far is the current column: in "ab" and a tab, two columns are filled and six
  // blanks lead to column 8. A tab that stands at column 8 already adds a full eight.
  for (char c : line) {
    if (c == '\t')
      expanded.append(kTabStop - expanded.size() % kTabStop, ' ');
    else
      expanded += c;
  }
  return expanded;
}

// The lines of a text, each without its line end: CR LF, LF, or a lone CR.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(ExpandTabs(text.substr(start, i - start)));
    // Skips the LF of a CR LF pair, which would otherwise count as an extra blank line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a last line without a line end is left here; "a" with a line end gives one line, not a
  // second empty one.
  if (start < text.size()) lines.push_back(ExpandTabs(text.substr(start)));
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsBlank(std::string_view line) { return Trim(line).empty(); }

// lower must be in lower case already, since only s is folded. The cast keeps code page 437 bytes
// above 127 from reaching tolower as negative values, which it does not accept.
bool EqualsIgnoringCase(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  return true;
}

// The section a label's first word names.
std::optional<Section> SectionWord(std::string_view word) {
  static const std::pair<std::string_view, Section> kWords[] = {
      {"verse", Section::kVerse},      {"chorus", Section::kChorus},        {"refrain", Section::kChorus},
      {"pre-chorus", Section::kPreChorus}, {"prechorus", Section::kPreChorus}, {"bridge", Section::kBridge},
      {"intro", Section::kIntro},      {"outro", Section::kEnding},         {"ending", Section::kEnding},
      {"coda", Section::kEnding},      {"solo", Section::kOther},           {"interlude", Section::kOther},
      {"instrumental", Section::kOther}, {"break", Section::kOther},        {"riff", Section::kOther},
  };
  for (const auto& [name, section] : kWords)
    if (EqualsIgnoringCase(word, name)) return section;
  return std::nullopt;
}

// What may follow the word of a label: a number or a repeat mark ("Verse 2", "Chorus (x2)").
bool IsLabelTail(std::string_view tail) {
  for (char c : tail)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ' ' && c != 'x' && c != 'X' && c != '(' && c != ')' &&
        c != '.' && c != '#' && c != ':')
      return false;
  return true;
}

// A longer line is no label, even in brackets.
constexpr std::size_t kLabelMax = 40;

}  // namespace

bool IsTabLine(std::string_view line) {
  line = Trim(line);
  // The minimum length also guarantees that the characters read at positions 1 and 2 exist.
  if (line.size() < 5 || std::string_view("EADGBCFeadgbcf").find(line[0]) == std::string_view::npos) return false;
  std::size_t at = 1;
  // Steps over an accidental in the string name, as in "Bb|--1--|".
  if (line[at] == '#' || line[at] == 'b') ++at;
  if (line[at] != '|' && line[at] != '-' && line[at] != ':') return false;
  std::size_t dashes = 0;
  for (char c : line.substr(at)) {
    if (c == '-') ++dashes;
    else if (std::string_view("|:0123456789hpbrstvx/\\~()<>^*.= ").find(c) == std::string_view::npos)
      return false;
  }
  // "e|--3--0--|" has six dashes; "E|x02210|" passes every test on its characters but has none,
  // and is refused.
  return dashes >= 3;
}

Label ReadLabel(std::string_view line) {
  std::string_view text = Trim(line);
  if (text.empty() || text.size() > kLabelMax) return {};
  // "[Anything]" or "[Verse 2]:" on a line of its own.
  std::string_view bracketed = text.ends_with("]:") ? text.substr(0, text.size() - 1) : text;
  if (bracketed.size() > 2 && bracketed.front() == '[' && bracketed.back() == ']') {
    std::string_view inner = Trim(bracketed.substr(1, bracketed.size() - 2));
    // A line such as "[G] [C]" also starts and ends with brackets; the ones inside show that it is
    // not a single label.
    if (inner.empty() || inner.find_first_of("[]{}") != std::string_view::npos) return {};
    std::string_view word = inner.substr(0, inner.find(' '));
    // In brackets an unknown word is still a label: "[Verse 2]" gives kVerse, "[Tag]" gives
    // kOther.
    return {SectionWord(word).value_or(Section::kOther), inner};
  }
  // "Chorus", "Verse 2:", "(Bridge)".
  std::string_view words = text;
  if (words.ends_with(':')) words.remove_suffix(1);
  if (words.size() > 2 && words.front() == '(' && words.back() == ')') words = words.substr(1, words.size() - 2);
  words = Trim(words);
  // In "Chorus (x2):" the colon is gone by now, the word is "Chorus" and the tail " (x2)" passes.
  // "Chorus of angels" has other letters in its tail and is no label.
  std::size_t end = words.find_first_of(" :(");
  std::optional<Section> section = SectionWord(words.substr(0, end));
  if (!section || (end != std::string_view::npos && !IsLabelTail(words.substr(end)))) return {};
  // The text keeps its colon and round brackets. It points into line, so a caller that keeps it
  // must copy it.
  return {*section, text};
}

SongSheet ReadSongSheet(std::string_view cp437) {
  std::vector<std::string> lines = SplitLines(cp437);
  SongSheet sheet;
  SheetBlock block;
  bool open = false;  // block has a label or lines
  int blanks = 0;
  auto close = [&] {
    if (open) sheet.blocks.push_back(std::move(block));
    // The block was moved from, so it is set up afresh before anything is added to it.
    block = SheetBlock{};
    open = false;
  };
  auto start = [&] {
    close();
    // Hands the blank lines counted so far to this block and starts the count again at 0.
    block.blank_lines_before = std::exchange(blanks, 0);
    open = true;
  };
  // A label that no line has followed yet heads whatever block comes next.
  auto waiting_label = [&] { return open && block.lines.empty() && !block.label.empty(); };

  // Each line is moved into the sheet once read; only lines ahead are looked at again.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (IsBlank(line)) {
      // The label stays open and these blank lines are not counted: "Chorus", a blank line and
      // "la" give one block.
      if (waiting_label()) continue;
      close();
      ++blanks;
      continue;
    }
    if (IsTabLine(line)) {
      if (!waiting_label()) start();
      block.tab = true;
      // The block runs to its last tab line; blank lines between two tab lines belong to it.
      std::size_t last = i;
      // With tab, blank, tab, blank, lyrics at 0 to 4, last ends up as 2; the blank line at 3 is
      // left for the main loop and counts before the next block.
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (IsTabLine(lines[j])) last = j;
        else if (!IsBlank(lines[j])) break;
      }
      for (; i <= last; ++i)
        block.lines.push_back({SheetLine::Kind::kTab, IsBlank(lines[i]) ? std::string() : std::move(lines[i]), {}});
      // The loop above stops one past last, and the outer loop adds one again.
      --i;
      close();
      continue;
    }
    if (Label label = ReadLabel(line); label.section != Section::kNone) {
      // A label ends the block above it even without a blank line between. If that block was
      // itself a waiting label, it goes into the sheet without lines.
      start();
      block.section = label.section;
      block.label = std::string(label.text);
      continue;
    }
    if (!open) start();
    std::optional<std::vector<ChordToken>> chords = ChordLineTokens(line);
    if (!chords) {
      block.lines.push_back({SheetLine::Kind::kLyrics, std::move(line), {}});
      continue;
    }
    // Chords go into the lyric line right below them; with none below they stay a line.
    std::string* below = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    // Two chord lines in a row fail the last test: the first stays a line of chords, and the
    // second is then tried against the line below it.
    bool lyrics_below = below && !IsBlank(*below) && !IsTabLine(*below) &&
                        ReadLabel(*below).section == Section::kNone && !ChordLineTokens(*below);
    if (lyrics_below) {
      block.lines.push_back({SheetLine::Kind::kLyrics, std::move(*below), std::move(*chords)});
      // The lyric line has been moved into the sheet and must not be read again.
      ++i;
    } else {
      block.lines.push_back({SheetLine::Kind::kChords, std::string(), std::move(*chords)});
    }
  }
  // A text that does not end in a blank line still has its last block open.
  close();
  sheet.blank_lines_after = blanks;
  return sheet;
}

}  // namespace chorixdb
