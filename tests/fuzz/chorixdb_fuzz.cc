// The database reader of chorixdb on any bytes in any of the four files of a partition,
// under every version text: check, list, cat and export each end with a clear report
// (status 0 or 1, or 2 with a message; check is never 2, since every file can be read),
// a database that check finds sound gives its first song, nothing in the database
// changes, and export creates nothing outside its output directory.
//
// The input is a byte that picks the version text, a byte that picks the partition, the
// sizes of the index, album and songs files (16 bits each, little-endian, cut to what
// the input holds), the bytes of those three files, then the data file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbtool/chorixdb.h"
#include "tests/fuzz/fuzz_support.h"
#include "upgrader/database.h"

using upgrader::kCurrentVersion;
using upgrader::kPartitions;
using upgrader::kVersion07;
using upgrader::kVersion10;
using upgrader::kVersion11;
using upgrader::kVersion12;
using upgrader::kVersionBeta;

namespace fs = std::filesystem;

namespace {

// The known version texts and one that no version has.
const std::string_view kVersions[] = {kVersionBeta, kVersion07, kVersion10,    kVersion11,
                                      kVersion12,   kCurrentVersion, "Chorix v9.9"};

fs::path root;  // scratch: root/db is the database, root/out export's directory

struct Run {
  int status;
  std::string out, err;
};

Run Chorixdb(std::vector<std::string> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err;
  int status = chorixdb::RunChorixdb(views, out, err, false);
  fuzz::Require(status == 0 || status == 1 || (status == 2 && !err.str().empty()),
                "every command ends with 0, 1, or 2 and a message");
  return {status, out.str(), err.str()};
}

// Every file under dir with its bytes.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.emplace_back(entry.path().string(), bytes.str());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string_view Take(std::string_view& input, std::size_t n) {
  std::string_view part = input.substr(0, n);
  input.remove_prefix(part.size());
  return part;
}

std::size_t Size16(std::string_view& input) {
  std::string_view b = Take(input, 2);
  std::size_t n = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
  if (b.size() == 2) n |= static_cast<std::size_t>(static_cast<unsigned char>(b[1])) << 8;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::ScratchDirectory("chorixdb-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText({data, size});
  std::string_view picks = Take(input, 2);
  if (picks.size() < 2) return 0;
  const std::string_view version = kVersions[static_cast<unsigned char>(picks[0]) % std::size(kVersions)];
  const char partition = kPartitions[static_cast<unsigned char>(picks[1]) % kPartitions.size()];
  const std::size_t sizes[3] = {Size16(input), Size16(input), Size16(input)};
  std::string_view files[3];  // index, album, songs: each cut to what the input holds
  for (int k = 0; k < 3; ++k) files[k] = Take(input, sizes[k]);

  const fs::path db = root / "db", out = root / "out";
  fs::remove_all(db);
  fs::remove_all(out);
  fs::create_directories(db / "DATA");
  fuzz::WriteFile(db / "version", std::string(version) + "\r\n");
  for (char p : kPartitions) fuzz::WriteFile(db / "DATA" / (std::string("index.") + p), "");
  const char* kinds[] = {"index", "album", "songs"};
  for (int k = 0; k < 3; ++k) {
    fuzz::WriteFile(db / "DATA" / (std::string(kinds[k]) + "." + partition), files[k]);
  }
  fuzz::WriteFile(db / "DATA" / (std::string("data.") + partition), input);

  const auto database = Files(db);
  const Run check = Chorixdb({"check", db.string()});
  fuzz::Require(check.status != 2, "check reads every file it can open: " + check.err);
  fuzz::Require(!check.out.empty(), "check always reports");
  Chorixdb({"list", "--json", db.string()});
  const Run cat = Chorixdb({"cat", std::string(1, partition) + ":0", db.string()});
  if (check.status == 0 && files[0].size() >= 37 && files[2].size() >= 83) {
    fuzz::Require(cat.status == 0, "a sound database gives its first song: " + cat.err);
  }

  fs::create_directories(out);
  Chorixdb({"export", out.string(), db.string()});
  for (const auto& entry : fs::directory_iterator(root)) {
    fuzz::Require(entry.path() == db || entry.path() == out,
                  "export creates nothing outside its output directory: " + entry.path().string());
  }
  fuzz::Require(Files(db) == database, "nothing in the database changes");
  return 0;
}
