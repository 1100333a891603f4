// Song texts made up for tests and benchmarks: title and artist lines, verses of English
// words under chord lines, a chorus that comes back, now and then a block of guitar
// tablature, every line ended by CR LF. The same seed gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace compressor::sample {

// Appends songs until at least the wanted number of bytes is there, then cuts to exactly that
// length, so the text may end inside a line or between CR and LF. All draws come from one
// generator: an added or dropped draw changes what follows it.
inline std::string SongTexts(std::size_t bytes, std::uint32_t seed = 1) {
  static const char* const kWords[] = {
      "the",   "and",   "you",    "love",  "night", "baby",  "heart",  "know",   "your",
      "time",  "down",  "when",   "come",  "away",  "just",  "like",   "never",  "feel",
      "gonna", "little", "rain",  "road",  "home",  "light", "dream",  "yeah",   "said",
      "tell",  "life",  "world",  "eyes",  "hold",  "again", "long",   "I",      "me",
      "my",    "in",    "on",     "all",   "we",    "she",   "river",  "train",  "morning",
      "whiskey", "lonely", "burning", "tonight", "forever", "remember", "highway", "o",
      "is",    "a",     "to",     "of",    "it",    "be",    "so",     "can't",  "don't"};
  static const char* const kChords[] = {"G", "D", "Em", "C", "Am", "F", "D/F#", "Bm7", "A7",
                                        "E", "Cadd9", "Dsus4", "B7", "G/B", "Fmaj7"};
  static const char kStrings[] = "eBGDAE";
  std::mt19937 rng(seed);
  // The mt19937 sequence is fixed by the standard and the library distributions are not, so a
  // plain remainder keeps the draws alike across libraries. n must not be 0.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto line = [&](std::size_t words) {
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) s += ' ';
      s += kWords[pick(std::size(kWords))];
    }
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s + "\r\n";
  };
  auto chords = [&] {
    std::string s;
    for (int i = 0; i < 4; ++i) {
      std::string c = kChords[pick(std::size(kChords))];
      // Pads to the next multiple of 8 with at least one space: "Em" gets six, "Cadd9" three.
      s += c + std::string(8 - c.size() % 8, ' ');
    }
    return s + "\r\n";
  };
  std::string out;
  while (out.size() < bytes) {
    // Both lines already end in CR LF, so the last one here makes an empty line.
    out += line(2 + pick(3)) + "Words and music by " + line(2) + "\r\n";
    std::vector<std::string> chorus;
    // Drawn once for each song, so parts 1, 3 and 5 repeat the same bytes.
    for (int i = 0; i < 4; ++i) chorus.push_back(chords() + line(5 + pick(5)));
    for (int part = 0; part < 6 && out.size() < bytes; ++part) {
      if (part % 2 == 1) {
        out += "Chorus:\r\n";
        for (const std::string& l : chorus) out += l;
      } else if (pick(3) == 0) {
        out += "Intro riff:\r\n";
        for (char string : std::string_view(kStrings)) {
          out += string;
          out += '|';
          for (int i = 0; i < 36; ++i) {
            std::size_t r = pick(10);
            // Draws 0 to 5 give a dash, 6 to 8 a fret from 1 to 7, and 9 gives fret 12, whose two
            // characters make the line longer.
            out += r < 6 ? "-" : std::to_string(r == 9 ? 12 : r - 5 + pick(5));
          }
          out += "|\r\n";
        }
      } else {
        for (int i = 0; i < 4; ++i) out += chords() + line(5 + pick(5));
      }
      out += "\r\n";
    }
  }
  out.resize(bytes);
  return out;
}

}  // namespace compressor::sample
