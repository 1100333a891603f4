// Chord symbols and the lines made of them: what tells a line of chord names written
// above a lyric line from the lyric line itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorixdb {

// A chord symbol split into its parts, as "F#m7/C#" is "F#", "m7", "C#".
struct ChordSymbol {
  std::string_view root;     // A to G with its '#' or 'b'
  std::string_view quality;  // everything between the root and the bass: "", "m7", "sus4", "6/9"
  std::string_view bass;     // the note after '/', empty when there is none
};

// The parts of token when it is a chord symbol.
std::optional<ChordSymbol> ParseChord(std::string_view token);

// One blank-separated token of a chord line: a chord, or a bar, repeat or no-chord mark.
struct ChordToken {
  std::size_t column;  // of its first character
  std::string text;
  bool chord;  // false for a mark
};

// The tokens of line (tabs already expanded) when every one is a chord or a mark and at
// least one is a chord; nothing for any other line.
std::optional<std::vector<ChordToken>> ChordLineTokens(std::string_view line);

}  // namespace chorixdb
