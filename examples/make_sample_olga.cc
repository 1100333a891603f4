// make_sample_olga [--groups G --songs S] [--realistic G] [--texts DIR] OUT.ZIP  (options before or after)
//
// Writes an OLGA-style archive: a ZIP holding one inner ZIP per group (artist or band),
// each holding that group's tablature files. Without options the groups are the
// directories of examples/olga (or DIR), each file packed with DOS line ends (CR LF).
// With --groups G the archive instead holds G generated groups of S tablature files
// each (30 unless given), of mixed kinds, for timing the importer. With --realistic G
// it holds G generated groups shaped as OLGA's are: 37.5 files a group on average but
// skewed (the first groups hold hundreds, the last a few), 3 KB a file on average, half
// of them with Unix line ends (LF), every name in lower case.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "examples/sample_maker.h"

using examples::ParseSampleCommandLine;
using examples::SampleCommandLine;
using examples::SampleError;
using examples::SampleUsageError;
using examples::WriteSampleFile;

namespace {

namespace fs = std::filesystem;

// One file to pack. A finished group ZIP becomes a Member in turn, so ZipBytes can build both
// levels of the archive.
struct Member {
  std::string name;
  std::string data;
};

// Every member's date: one fixed time rather than the clock's, so that the same command
// line makes the same bytes (2000-01-01 12:00 UTC).
constexpr time_t kMemberTime = 946728000;

// A ZIP in memory, deflated at the highest level.
std::string ZipBytes(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!za) SampleError(std::string("cannot make a ZIP: ") + zip_error_strerror(&error));
  zip_source_keep(buffer);
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t index = src ? zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_CP437) : -1;
    if (index < 0) SampleError("cannot add " + m.name + ": " + zip_strerror(za));
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), kMemberTime, 0);
  }
  if (zip_close(za) != 0) SampleError(std::string("cannot write a ZIP: ") + zip_strerror(za));

  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) SampleError("cannot read the ZIP back");
  bytes.resize(st.size);
  if (zip_source_read(buffer, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) SampleError("short ZIP");
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string WithDosLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Looks at the last byte written so that an existing CR LF is not doubled: "a\nb\r\n" becomes
    // "a\r\nb\r\n".
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) SampleError("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> SortedEntries(const fs::path& dir, bool directories) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator e(dir, error), end; !error && e != end; e.increment(error)) {
    std::error_code kind_error;
    if (e->is_directory(kind_error) == directories) entries.push_back(e->path());
  }
  if (error) SampleError("cannot read " + dir.string() + ": " + error.message());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// One group archive per directory of texts, its files in name order.
std::vector<Member> SampleGroups(const fs::path& texts) {
  std::vector<Member> groups;
  for (const auto& dir : SortedEntries(texts, true)) {
    std::vector<Member> files;
    for (const auto& file : SortedEntries(dir, false))
      files.push_back({file.filename().string(), WithDosLineEnds(ReadText(file))});
    groups.push_back({dir.filename().string() + ".ZIP", ZipBytes(files)});
  }
  if (groups.empty()) SampleError("no group directories in " + texts.string());
  return groups;
}

// A tablature of some 10 lines a verse: a header, chord lines, words and six-string tab
// staves.
std::string GeneratedTablature(int group, int song, int verses = 4) {
  static const char* const kChords[] = {"G", "C", "D", "Em", "Am", "F", "A", "E", "Bm", "D/F#"};
  static const char* const kWords[] = {"love", "night", "road", "heart", "rain", "baby", "home", "fire"};
  std::string text = "Song " + std::to_string(song) + " of band " + std::to_string(group) + "\r\n\r\n";
  for (int verse = 0; verse < verses; ++verse) {
    std::string chords;
    for (int i = 0; i < 4; ++i) chords += std::string(kChords[(group + song + verse + i) % 10]) + "        ";
    text += chords + "\r\n";
    text += "la la la, the ";
    for (int i = 0; i < 3; ++i) text += std::string(kWords[(group * 7 + song * 3 + verse * 5 + i) % 8]) + " ";
    text += "of verse " + std::to_string(verse + 1) + " go here\r\n";
    for (const char* string : {"e", "B", "G", "D", "A", "E"}) {
      text += string;
      text += "|";
      for (int beat = 0; beat < 8; ++beat)
        text += ((beat + verse + song) % 3 == 0) ? "-" + std::to_string((beat * 7 + song) % 13) + "-" : "---";
      text += "|\r\n";
    }
    text += "\r\n";
  }
  return text;
}

std::vector<Member> GeneratedGroups(int group_count, int song_count) {
  static const char* const kKinds[] = {".crd", ".tab", ".pro", ".num", ".btab"};
  std::vector<Member> groups;
  for (int g = 0; g < group_count; ++g) {
    std::vector<Member> files;
    for (int s = 0; s < song_count; ++s) {
      char name[32];
      // The five kinds take turns: song 7 becomes SONG_007.pro. The padding keeps names in numeric
      // order up to 999.
      std::snprintf(name, sizeof name, "SONG_%03d%s", s, kKinds[s % 5]);
      files.push_back({name, GeneratedTablature(g, s)});
    }
    char name[32];
    std::snprintf(name, sizeof name, "BAND_%04d.ZIP", g);
    groups.push_back({name, ZipBytes(files)});
  }
  return groups;
}

std::string WithUnixLineEnds(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Group g of count holds a share of 1 / (g + 10) of all files (at least one): the first
// a few hundred, the last a few.
std::vector<Member> RealisticGroups(int group_count) {
  static const char* const kKinds[] = {".crd", ".tab", ".pro", ".num", ".btab"};
  double weights = 0;
  for (int g = 0; g < group_count; ++g) weights += 1.0 / (g + 10);
  const double files_total = group_count * 37.5;
  std::vector<Member> groups;
  for (int g = 0; g < group_count; ++g) {
    const int song_count = std::max(1, static_cast<int>(files_total / (g + 10) / weights + 0.5));
    std::vector<Member> files;
    for (int s = 0; s < song_count; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "song_%03d%s", s, kKinds[(s + g) % 5]);
      std::string text = GeneratedTablature(g, s, 2 + (g * 31 + s * 17) % 21);  // 3 KB on average
      files.push_back({name, s % 2 ? WithUnixLineEnds(std::move(text)) : std::move(text)});
    }
    char name[32];
    std::snprintf(name, sizeof name, "band_%04d.zip", g);
    groups.push_back({name, ZipBytes(files)});
  }
  return groups;
}

constexpr std::string_view kUsage =
    "Usage: make_sample_olga OUT.ZIP [--groups G [--songs S]] [--realistic G] [--texts DIR]\n"
    "Writes an OLGA-style archive (a ZIP of one ZIP per group) to OUT.ZIP: the groups\n"
    "of examples/olga (or DIR, one directory per group), or with --groups G that many\n"
    "generated groups of S tablature files each (30 unless given), or with\n"
    "--realistic G that many groups shaped as OLGA's are (skewed sizes, 3 KB files,\n"
    "half with LF line ends, names in lower case). Options may come before or after\n"
    "OUT.ZIP.\n";

int PositiveNumber(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || n <= 0 || n > 1000000) SampleUsageError("not a positive number: " + text);
  return static_cast<int>(n);
}

struct Options {
  fs::path out;
  fs::path texts = fs::path(__FILE__).parent_path() / "olga";
  int group_count = 0;  // 0: the sample texts
  int song_count = 30;
  int realistic_count = 0;  // 0: not the realistic shape
};

Options ParseOptions(int argc, char** argv) {
  const SampleCommandLine line = ParseSampleCommandLine(argc, argv, kUsage, {"--groups", "--songs", "--realistic", "--texts"});
  Options options;
  options.out = line.output;
  for (const auto& [option, value] : line.values) {
    if (option == "--groups") options.group_count = PositiveNumber(value);
    else if (option == "--songs") options.song_count = PositiveNumber(value);
    else if (option == "--realistic") options.realistic_count = PositiveNumber(value);
    else if (option == "--texts") options.texts = value;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::error_code error;
  if (fs::is_directory(options.out, error)) SampleError(options.out.string() + " is a directory");
  const std::vector<Member> groups = options.realistic_count > 0 ? RealisticGroups(options.realistic_count)
                                     : options.group_count > 0   ? GeneratedGroups(options.group_count, options.song_count)
                                                                 : SampleGroups(options.texts);
  WriteSampleFile(options.out, ZipBytes(groups));
  return 0;
}
