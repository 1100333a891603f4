/*
 * Runs CheckDirectory on databases built as a map from path to bytes and written to a temporary
 * directory. One test damages a file at random before writing and holds the returned count against
 * the last line of the report. The other writes both layouts undamaged and expects a count of 0.
 */
#include "dbtool/check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/database_builder.h"
#include "tests/test_util.h"

namespace chorixdb {
namespace {

using testutil::FileMap;

// A small database of each layout: two partitions, texts of 0 to 9000 bytes.
FileMap Database(bool compressed) {
  FileMap files;
  files["version"] = compressed ? "Chorix v1.3\r\n" : "Chorix v0.7\r\n";
  testutil::AddOldPartition(files, 'A',
                            {{"g"}, {"a"}, {{"one", testutil::SongText(1, 900)}, {"two", ""}, {"three", "x"}}});
  testutil::AddOldPartition(files, 'Z', {{"g"}, {"a", "b"}, {{"big", testutil::SongText(2, 9000)}}});
  if (compressed) {
    testutil::CompressPartition(files, 'A');
    testutil::CompressPartition(files, 'Z');
  }
  testutil::AddEmptyIndexes(files);
  return files;
}

// Damage of every kind a file can suffer, anywhere: the check reports and goes on to its
// summary, and (under the sanitizers) never reads outside what it holds.
TEST(Check, AnyDamageEndsInTheSummary) {
  // The fixed seed makes a build repeat the same damage on each run, so the round number in a
  // failure is enough to find the case again.
  std::mt19937 rng(12);
  const std::vector<std::string> names = {"version",      "DATA/index.A", "DATA/album.A", "DATA/songs.A",
                                          "DATA/data.A",  "DATA/songs.Z", "DATA/data.Z"};
  int faulty = 0;
  for (int round = 0; round < 240; ++round) {
    SCOPED_TRACE(round);
    FileMap files = Database(round % 2 == 0);
    std::string& bytes = files[names[rng() % names.size()]];
    for (int hits = 1 + static_cast<int>(rng() % 3); hits > 0; --hits) {
      // An earlier hit may have cut the file to nothing, and rng() % 0 is undefined.
      std::size_t at = bytes.empty() ? 0 : rng() % bytes.size();
      switch (rng() % 5) {
        case 0:
          if (!bytes.empty()) bytes[at] = static_cast<char>(rng());
          break;
        case 1:
          bytes.resize(at);
          break;
        case 2:
          bytes += std::string(rng() % 200, static_cast<char>(rng()));
          break;
        case 3:  // a 32-bit field (a DataOffset, a length) set to an edge value
          if (bytes.size() >= 4) {
            const std::uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, static_cast<std::uint32_t>(bytes.size())};
            // The field may start at any byte that leaves room for four: in 10 bytes at 0 to 6, in
            // 4 bytes only at 0.
            testutil::PutLe32(bytes, rng() % (bytes.size() - 3), edges[rng() % 6]);
          }
          break;
        default:
          bytes.insert(at, std::string(1 + rng() % 90, '\xF0'));
          break;
      }
    }
    testutil::TempDir dir;
    testutil::WriteFiles(dir.path(), files);
    std::ostringstream out;
    int faults = CheckDirectory(dir.path().string(), {}, out);
    if (faults > 0) ++faulty;
    std::string report = out.str();
    ASSERT_FALSE(report.empty());
    // Starting at size - 2 steps over the final newline: in "a\nb\n" the search finds index 1 and
    // leaves "b\n". For a single line rfind gives npos, and npos + 1 wraps to 0, the whole report.
    std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("summary: 27 partitions")) << report;
    EXPECT_EQ(faults == 0, last.ends_with("no faults\n")) << report;
  }
  // A hit can leave the file as it was, such as a byte replaced by its own value, so not every
  // round must be faulty. The bound catches a check that hardly finds anything.
  EXPECT_GT(faulty, 150);
}

TEST(Check, SoundDatabasesOfBothLayouts) {
  for (bool compressed : {false, true}) {
    testutil::TempDir dir;
    testutil::WriteFiles(dir.path(), Database(compressed));
    std::ostringstream out;
    EXPECT_EQ(CheckDirectory(dir.path().string(), {}, out), 0) << out.str();
  }
}

}  // namespace
}  // namespace chorixdb
