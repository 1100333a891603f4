// make_sample_database [--songs N] [--text-bytes B] DIR  (options before or after)
//
// Writes a Chorix database of the beta version into DIR: the file "version" and the
// directory DATA\ with the 27 partitions. Without options it is a small sample with a
// few groups, albums and songs whose names are stored in mixed, unnormalised case and
// whose texts are stored uncompressed, as the beta kept them. With --songs every
// partition instead holds N generated songs of B bytes of text each (3000 unless
// given), for timing the upgrader.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "examples/sample_maker.h"

using examples::ParseSampleCommandLine;
using examples::SampleCommandLine;
using examples::SampleError;
using examples::SampleUsageError;
using examples::WriteSampleFile;

namespace {

namespace fs = std::filesystem;

// The order counts: the partitions draw from one Random in turn, so moving a letter can change the
// texts of those behind it.
constexpr std::string_view kPartitions = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kBetaVersion = "Chorix \xE1\xE4\xE2\xE0";  // "Chorix ßΣΓα" in code page 437

struct Song {
  std::string name;
  std::string text;
};
struct Partition {
  std::vector<std::string> groups, albums;
  std::vector<Song> songs;
};

// A linear congruential generator whose state wraps modulo 2^32 by unsigned arithmetic. The same
// seed gives the same numbers everywhere, which the standard distributions do not promise.
struct Random {
  std::uint32_t state;
  std::uint32_t Next(std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The low 8 bits are dropped because they repeat after short periods; the lowest one merely
    // alternates. bound must not be 0.
    return (state >> 8) % bound;
  }
};

// Chord lines over lyric lines, CR LF line ends, as a song text of the beta.
std::string MakeText(Random& random, std::size_t bytes) {
  static const char* const kChords[] = {"C", "G", "Am", "F", "D", "Em", "A7", "Bm"};
  static const char* const kWords[] = {"I",    "you",   "the",  "night", "road",  "home", "love", "is",
                                       "gone", "river", "down", "we",    "sing",  "rain", "old",  "heart",
                                       "and",  "light", "away", "on",    "shine", "my",   "blue", "time"};
  std::string text;
  while (text.size() < bytes) {
    std::string chords, words;
    for (int i = 0; i < 4; ++i) chords += std::string(kChords[random.Next(8)]) + "      ";
    // Draws n once, in the loop's head, for 5 to 8 words a line.
    for (int i = 0, n = 5 + static_cast<int>(random.Next(4)); i < n; ++i) {
      if (i) words += ' ';
      words += kWords[random.Next(24)];
    }
    text += chords + "\r\n" + words + "\r\n";
    if (random.Next(5) == 0) text += "\r\n";
  }
  // The loop adds whole pairs of lines until there are enough bytes, and this cuts the text to
  // exactly the size asked for. The end can therefore fall inside a word or between CR and LF. For
  // 0 bytes the text stays empty.
  text.resize(bytes);
  return text;
}

// Name field: length byte and characters; the rest of the record stays zero here.
std::string Record(std::size_t size, std::string_view name, std::size_t name_max) {
  // size must be at least name_max + 1 for the length byte and the name. The callers keep to that
  // with 37 for 32, and 79 and 83 for 70.
  std::string record(size, '\0');
  // Longer names are cut to the field; with a limit of 70 at most, the length fits its one byte.
  if (name.size() > name_max) name = name.substr(0, name_max);
  record[0] = static_cast<char>(name.size());
  name.copy(record.data() + 1, name.size());
  return record;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first: 600 is 0x258 and goes in as 58 02 00 00.
  for (int i = 0; i < 4; ++i, value >>= 8) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

// Builds the four files of a partition in memory, then writes them. Song records and data must
// grow together, since each record points into the data built so far.
void WritePartition(const fs::path& data_dir, char letter, const Partition& p) {
  std::string index, albums, songs, data;
  for (const auto& g : p.groups) index += Record(37, g, 32);
  for (const auto& a : p.albums) albums += Record(79, a, 70);
  for (const auto& s : p.songs) {
    std::string record = Record(83, s.name, 70);
    // The name field fills bytes 0 to 70, so the offset follows at 71. It is the place of this
    // song's length in data and must be taken before data grows: after a first text of 600 bytes
    // the second song gets 604.
    Put32(record, 71, static_cast<std::uint32_t>(data.size()));
    songs += record;
    std::string length(4, '\0');
    Put32(length, 0, static_cast<std::uint32_t>(s.text.size()));
    data += length + s.text;
  }
  std::string suffix(1, letter);
  WriteSampleFile(data_dir / ("index." + suffix), index);
  // A partition without groups is left with an empty index and no other file, so albums and songs
  // are written only where there is a group.
  if (p.groups.empty()) return;
  WriteSampleFile(data_dir / ("album." + suffix), albums);
  WriteSampleFile(data_dir / ("songs." + suffix), songs);
  WriteSampleFile(data_dir / ("data." + suffix), data);
}

Partition SamplePartition(char letter, Random& random) {
  // The length, 600 to 2999 bytes, is drawn before the text itself.
  auto song = [&](std::string name) { return Song{std::move(name), MakeText(random, 600 + random.Next(2400))}; };
  // Braced lists are evaluated from left to right, so the songs draw their texts in the order
  // written here; swapping two changes the bytes of both and may change later ones.
  switch (letter) {
    case '@':
      return {{"10CC"}, {"the original soundtrack"}, {song("I'M NOT IN LOVE"), song("life is a minestrone")}};
    case 'B':
      return {{"  the BEATLES  "},
              {"abbey road", "HELP!"},
              {song("come together"), song("here comes the sun"), song("HELP!"), song("ticket to ride")}};
    case 'Q':
      return {{"QUEEN"},
              {"a night at the opera", "news of the world"},
              {song("bohemian rhapsody"), song("love of my life"), song("WE ARE THE CHAMPIONS (live) part ii")}};
    case 'T':
      return {{"the ROLLING stones", "t. rex"},
              {"sticky fingers", "electric warrior"},
              {song("wild horses"), song("brown sugar"), song("get it on"), song("cosmic dancer")}};
    default:
      return {};
  }
}

Partition GeneratedPartition(char letter, Random& random, std::size_t songs, std::size_t text_bytes) {
  Partition p;
  std::string tag(1, letter);
  // Both counts round up, to one group per 20 songs and one album per 10: 21 songs make 2 groups
  // and 3 albums. A single song thus still gets the group that WritePartition needs to write songs
  // at all.
  for (std::size_t g = 0; g < (songs + 19) / 20; ++g) p.groups.push_back(tag + " GROUP number " + std::to_string(g));
  for (std::size_t a = 0; a < (songs + 9) / 10; ++a) p.albums.push_back("the ALBUM no. " + std::to_string(a) + " part ii");
  for (std::size_t s = 0; s < songs; ++s) p.songs.push_back({"SONG " + std::to_string(s) + " of " + tag, MakeText(random, text_bytes)});
  return p;
}

constexpr std::string_view kUsage =
    "Usage: make_sample_database DIR [--songs N [--text-bytes B]]\n"
    "Writes a Chorix database of the beta version into DIR (made when missing): the\n"
    "file version and the directory DATA with the 27 partitions. Without options a\n"
    "small sample; with --songs N every partition holds N generated songs of B bytes\n"
    "of text each (3000 unless given, at most 64000). Options may come before or\n"
    "after DIR.\n";

std::size_t Number(const std::string& text, std::size_t most) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  // Refuses text without digits, anything behind the digits, a minus sign and values above most.
  // strtoull would take "-1" and wrap it around; on overflow it returns its largest value, which
  // is above the limits used here.
  if (end == text.c_str() || *end != '\0' || text.starts_with('-') || n > most) {
    SampleUsageError("not a number from 0 to " + std::to_string(most) + ": " + text);
  }
  return static_cast<std::size_t>(n);
}

struct Options {
  fs::path root;
  std::size_t songs = 0;  // 0: the small sample
  std::size_t text_bytes = 3000;
};

Options ParseOptions(int argc, char** argv) {
  const SampleCommandLine line = ParseSampleCommandLine(argc, argv, kUsage, {"--songs", "--text-bytes"});
  Options options;
  options.root = line.output;
  for (const auto& [option, value] : line.values) {
    if (option == "--songs") options.songs = Number(value, 1000000);
    else if (option == "--text-bytes") options.text_bytes = Number(value, 64000);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::error_code error;
  // This makes the root too, which must exist before the version file goes into it. Directories
  // that are already there are no error.
  fs::create_directories(options.root / "DATA", error);
  if (error) SampleError("cannot make " + (options.root / "DATA").string() + ": " + error.message());
  WriteSampleFile(options.root / "version", std::string(kBetaVersion) + "\r\n");
  // One generator with a fixed seed serves all partitions, so the same options give the same
  // bytes.
  Random random{20261222u};
  for (char letter : kPartitions) {
    // --songs 0 acts as if the option were absent and gives the small sample, where text_bytes has
    // no effect.
    Partition p = options.songs ? GeneratedPartition(letter, random, options.songs, options.text_bytes)
                                : SamplePartition(letter, random);
    WritePartition(options.root / "DATA", letter, p);
  }
  return 0;
}
