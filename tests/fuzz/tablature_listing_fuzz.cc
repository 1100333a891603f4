// The tablature listing reader and the entry conversion on arbitrary listings and
// tablature files: whatever the listing says, nothing outside the group's work
// directory "$\b" changes, and a conversion that returns leaves the start directory
// current and the row counter on a title row.
//
// The input is the group line (up to the first LF), then the listing (up to the first
// NUL), then the text every file the listing names is made of. The files live in a
// scratch directory of their own, beside files a path in the listing might reach.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "importer/archiver_commands.h"
#include "importer/convert_tablatures.h"
#include "platform/text_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/listing_layout.h"

namespace fs = std::filesystem;

namespace {

fs::path root, start, work;  // scratch root; the start directory; its "$\b"
fs::path fuzzer_cwd;         // where libFuzzer reads and writes its files, relative paths too
constexpr char kListing[] = "LISTING.T$$";

// Every file and directory under root except those in "$\b" and the listing, with the
// bytes of each file.
std::map<std::string, std::string> Outside() {
  std::map<std::string, std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (path == work) {
      it.disable_recursion_pending();
      continue;
    }
    if (path == start / kListing) continue;
    std::string bytes = "<directory>";
    if (!it->is_directory()) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      bytes = content.str();
    }
    found[path.string()] = bytes;
  }
  return found;
}

std::map<std::string, std::string> outside_before;

// The names a listing's lines give, as the unpacker would have extracted them: plain
// host names only.
void MakeListedFiles(std::string_view listing, std::string_view text) {
  while (!listing.empty()) {
    std::size_t end = listing.find('\r');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (line.size() <= tools::listing::kTablatureLeadIn) continue;
    std::string_view name = line.substr(tools::listing::kTablatureLeadIn, tools::listing::kListedNameCapacity);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const bool plain = name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (name.empty() || name == "." || name == ".." || !plain) continue;
    fuzz::WriteFile(work / name, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::CatchProgramEnds();
  fuzzer_cwd = fs::current_path();
  root = fuzz::ScratchDirectory("chorix-listing-fuzz");
  start = root / "start";
  work = start / "$" / "b";
  fs::create_directories(work);
  fs::create_directories(start / "conv");
  // What a path in the listing might reach: the same names one, two and three levels up.
  for (const fs::path& dir : {root, start, start / "$", start / "conv"}) {
    fuzz::WriteFile(dir / "SONG.CRD", "a song outside\r\n");
    fuzz::WriteFile(dir / "song.tab", "another song outside\r\n");
  }
  outside_before = Outside();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText({data, size});
  std::size_t lf = input.find('\n');
  const ShortString<100> group_line(input.substr(0, lf));
  input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  std::size_t nul = input.find('\0');
  std::string_view listing = input.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
  MakeListedFiles(listing, text);
  fuzz::WriteFile(start / kListing, listing);
  fuzz::Require(chdir(start.c_str()) == 0, "chdir to the start directory");

  std::uint8_t row_counter = 12;
  int ended = fuzz::RunToEnd([&] {
    dos::TextFile tablature_listing;
    fuzz::Require(tablature_listing.OpenRead(kListing) == 0, "the listing opens");
    importer::SkipListingHeader(tablature_listing, "read listing");
    importer::ConvertTablatures({tablature_listing, group_line, row_counter});
  });
  if (ended < 0) {
    fuzz::Require(fs::current_path() == start, "the conversion returns in the start directory");
    fuzz::Require(row_counter >= 12 && row_counter <= 22, "the row counter stays on the title rows");
  }
  fuzz::Require(chdir(fuzzer_cwd.c_str()) == 0, "chdir back to the fuzzer's directory");
  fuzz::Require(Outside() == outside_before, "nothing outside the group's work directory changes");
  return 0;
}
