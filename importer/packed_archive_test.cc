#include "importer/packed_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace importer {
namespace {

using PackedArchiveTest = testutil::InTempDir;

dos::DirEntry File(std::string name, std::int64_t size) {
  dos::DirEntry entry;
  entry.name = std::move(name);
  entry.size = size;
  return entry;
}

struct HoldsCase {
  const char* label;
  std::vector<testutil::ZipMember> members;
  bool holds;
};

// The files are named as the search reports them, in upper case; the entries as the
// packer stored them. Of entries whose names differ only in case the first counts.
TEST_F(PackedArchiveTest, HoldsEveryFileByNameWithoutRegardToCaseAndBySize) {
  const std::vector<dos::DirEntry> files = {File("SONG.TAB", 3), File("B.CRD", 0)};
  const HoldsCase cases[] = {
      {"every file, names in another case", {{"b.crd", ""}, {"song.tab", "abc"}}, true},
      {"and an entry more", {{"song.tab", "abc"}, {"extra.txt", "x"}, {"B.CRD", ""}}, true},
      {"a file missing", {{"song.tab", "abc"}}, false},
      {"a size that differs", {{"song.tab", "abcd"}, {"b.crd", ""}}, false},
      {"the first of two case variants is another size", {{"Song.tab", "ab"}, {"SONG.TAB", "abc"}, {"b.crd", ""}},
       false},
      {"the first of two case variants is the size", {{"song.TAB", "abc"}, {"SONG.tab", "ab"}, {"b.crd", ""}}, true},
  };
  for (const HoldsCase& c : cases) {
    SCOPED_TRACE(c.label);
    testutil::WriteZip("G.ZIP", c.members);
    EXPECT_EQ(HoldsEveryFile("g.zip", files), c.holds);
  }
}

}  // namespace
}  // namespace importer
