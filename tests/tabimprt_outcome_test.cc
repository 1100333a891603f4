// What tabimprt tells a script after the screen: one line on standard error for each
// import archive that was not made or is incomplete, and exit status 1 once every name
// has been handled; silence and 0 when everything was converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/olga_builder.h"
#include "tests/test_util.h"

namespace {

using testutil::ImportSandbox;
namespace fs = std::filesystem;

// The groups of an import archive as Info-ZIP reads it back: archive name and entry
// names.
std::vector<std::string> GroupsIn(const fs::path& zip) {
  testutil::TempDir scratch;
  std::vector<std::string> groups;
  for (const auto& group : testutil::ReadImportArchive(zip, scratch.path())) {
    std::string line = group.archive + ":";
    for (const auto& entry : group.entries) line += " " + entry.name;
    groups.push_back(line);
  }
  return groups;
}

TEST(TabimprtOutcome, AFullyConvertedRunIsSilentAndEndsWithZero) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B-CLASS.ZIP");
  auto result = box.Run({"a-class", "b-class"});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  EXPECT_EQ(result.run.err, "");
  EXPECT_EQ(result.run.out, "");
}

// The screen log keeps every archive's last screen (logged as the next run clears it),
// and with "-" it goes to standard error.
TEST(TabimprtOutcome, TheScreenLogKeepsEachArchivesLastScreen) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  testutil::WriteSmallOlgaArchive(box / "B-CLASS.ZIP");
  testutil::RunOptions options;
  options.cwd = box.dir();
  options.env = {{"PATH", testutil::BinDir().string()}, {"CHORIX_SCREEN_LOG", "-"}};
  auto run = testutil::Run({(testutil::BinDir() / "tabimprt").string(), "a-class", "b-class"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  testutil::TempDir scratch;
  testutil::WriteFile(scratch / "log", run.err);
  const auto snapshots = testutil::ReadScreenLog(scratch / "log");
  ASSERT_EQ(snapshots.size(), 2u) << run.err;
  EXPECT_EQ(snapshots[0].event, "clear");
  EXPECT_EQ(snapshots[1].event, "exit");
  EXPECT_EQ(snapshots[0].rows[21], "The file \"C_A-CLASS.ZIP\" is now converted to Chorix format.");
  EXPECT_EQ(snapshots[1].rows[21], "The file \"C_B-CLASS.ZIP\" is now converted to Chorix format.");
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "B-CLASS.ZIP", "c_A-CLASS.zip", "c_B-CLASS.zip"}));
}

// Archives that cannot be converted are named in the order of the command line, each
// with its cause, and the names after them are still converted.
TEST(TabimprtOutcome, EachArchiveNotConvertedIsNamedAndTheRunGoesOn) {
  ImportSandbox box;
  testutil::WriteFile(box / "JUNK.ZIP", "this is no ZIP archive");
  testutil::WriteSmallOlgaArchive(box / "GOOD.ZIP");
  auto result = box.Run({"junk", "missing", "good"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_JUNK.ZIP not made: unpacking the group archives: PKUNZIP: (E11) Error! can't open "
            "JUNK.ZIP: Not a zip archive\n"
            "tabimprt: C_MISSING.ZIP not made: MISSING.ZIP not found\n");
  // The screen is the last run's, as without the report.
  EXPECT_EQ(result.screen.rows[21], "The file \"C_GOOD.ZIP\" is now converted to Chorix format.")
      << result.ScreenText();
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"GOOD.ZIP", "JUNK.ZIP", "c_GOOD.zip"}));
  EXPECT_EQ(GroupsIn(box / "c_GOOD.zip"), std::vector<std::string>{"BAND.ZIP: SONG.CRD"});
}

// A run-time error ends the program with its own code; what was found wrong before it
// is still named, and so is the archive under way, with the error.
TEST(TabimprtOutcome, ARunTimeErrorKeepsItsCodeAndTheEarlierArchivesAreNamed) {
  ImportSandbox box;
  testutil::WriteSmallOlgaArchive(box / "B.ZIP");
  testutil::WriteFile(box / "conv", "a plain file where the work directory goes");
  auto result = box.Run({"missing", "b"});
  EXPECT_EQ(result.run.exit_code, 5);
  EXPECT_TRUE(result.run.out.starts_with("Runtime error 005 at ")) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_MISSING.ZIP not made: MISSING.ZIP not found\n"
            "tabimprt: C_B.ZIP not made: run-time error 005 (access denied) at ConvertArchive, create directory "
            "conv\n");
}

// A damaged group archive is skipped: the import archive holds the other groups and is
// named as incomplete, with the group and the unpacker's reason.
TEST(TabimprtOutcome, ASkippedGroupArchiveIsNamed) {
  ImportSandbox box;
  testutil::TempDir scratch;
  testutil::WriteZip(scratch / "BAND.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}});
  testutil::WriteZip(box / "PART.ZIP", {{"BAND.ZIP", testutil::ReadFile(scratch / "BAND.ZIP")},
                                        {"BROKEN_BAND.ZIP", "these bytes are no ZIP archive"}});
  auto result = box.Run({"part"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_PART.ZIP incomplete: group BROKEN_BAND: PKUNZIP: (E11) Error! can't open "
            "$\\BROKEN_BAND.ZIP: Not a zip archive\n");
  EXPECT_EQ(result.screen.rows[21], "The file \"C_PART.ZIP\" is now converted to Chorix format.")
      << result.ScreenText();
  EXPECT_EQ(GroupsIn(box / "c_PART.zip"), std::vector<std::string>{"BAND.ZIP: SONG.CRD"});
}

// A packer is judged by the archive it should have written, its exit status only
// words the cause: here a pkzip found first along PATH that writes nothing.
struct PackerCase {
  const char* label;
  const char* status;   // the fake pkzip's exit status
  bool earlier_import;  // a C_A-CLASS.ZIP of an earlier run lies there
  const char* err;
};
void PrintTo(const PackerCase& c, std::ostream* os) { *os << c.label; }

class TabimprtPacker : public testing::TestWithParam<PackerCase> {};

TEST_P(TabimprtPacker, AnArchiveThatWasNotWrittenIsNamed) {
  const PackerCase& c = GetParam();
  ImportSandbox box;
  testutil::TempDir fake;
  testutil::WriteFile(fake / "pkzip", "#!/bin/sh\nexit " + std::string(c.status) + "\n");
  fs::permissions(fake / "pkzip", fs::perms::owner_all);
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  std::vector<std::string> entries{"A-CLASS.ZIP"};
  if (c.earlier_import) {
    ASSERT_EQ(box.Run({"a-class"}).run.exit_code, 0);
    entries.push_back("c_A-CLASS.zip");
  }
  auto result = box.Run({"a-class"}, {{"PATH", fake.path().string() + ":" + testutil::BinDir().string()}});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err, c.err);
  EXPECT_EQ(box.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabimprtPacker,
    testing::Values(
        PackerCase{"FailsSilently", "2", false,
                   "tabimprt: C_A-CLASS.ZIP not made: packing group BAND ended with exit status 2\n"},
        PackerCase{"SucceedsWithoutWriting", "0", false,
                   "tabimprt: C_A-CLASS.ZIP not made: pkzip wrote no complete BAND.ZIP\n"},
        // The old import archive is no proof: it is the same file, unchanged.
        PackerCase{"SucceedsWithoutWritingOverAnEarlierImport", "0", true,
                   "tabimprt: C_A-CLASS.ZIP not made: pkzip wrote no complete BAND.ZIP\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A command interpreter that runs each command and then ends with a status of its own:
// the archives it made are complete, so the run is a success.
TEST(TabimprtOutcome, AnInterpretersOwnExitStatusIsNoFailure) {
  ImportSandbox box;
  testutil::TempDir fake;
  testutil::WriteFile(fake / "shell",
                      "#!/bin/sh\n'" + (testutil::BinDir() / "doscmd").string() + "' \"$@\"\nexit 7\n");
  fs::permissions(fake / "shell", fs::perms::owner_all);
  testutil::WriteOlgaArchive(box / "A-CLASS.ZIP", {{"BAND.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}}},
                                                   {"OTHER.ZIP", {{"TUNE.TAB", testutil::DosLines({"e|-0-|"})}}}});
  auto result = box.Run({"a-class"}, {{"COMSPEC", (fake / "shell").string()}});
  EXPECT_EQ(result.run.exit_code, 0) << result.run.out;
  EXPECT_EQ(result.run.err, "");
  EXPECT_EQ(GroupsIn(box / "c_A-CLASS.zip"), (std::vector<std::string>{"BAND.ZIP: SONG.CRD", "OTHER.ZIP: TUNE.TAB"}));
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"A-CLASS.ZIP", "c_A-CLASS.zip"}));
}

// An unpacker that a signal ended (a crash) may have left members out and said
// nothing: its status counts. Here a wrapper around ours kills itself once it is done.
TEST(TabimprtOutcome, AnUnpackerEndedByASignalIsNamed) {
  ImportSandbox box;
  testutil::TempDir fake;
  testutil::WriteFile(fake / "pkunzip",
                      "#!/bin/sh\n'" + (testutil::BinDir() / "pkunzip").string() + "' \"$@\"\nkill -KILL $$\n");
  fs::permissions(fake / "pkunzip", fs::perms::owner_all);
  testutil::WriteSmallOlgaArchive(box / "A-CLASS.ZIP");
  auto result = box.Run({"a-class"}, {{"PATH", fake.path().string() + ":" + testutil::BinDir().string()}});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err,
            "tabimprt: C_A-CLASS.ZIP incomplete: unpacking the group archives ended with exit status 137\n"
            "tabimprt: C_A-CLASS.ZIP incomplete: group BAND ended with exit status 137\n");
}

// On a disk too small for a group's tablature files the unpacker refuses the member;
// the other group is converted and the import archive named as incomplete.
TEST(TabimprtOutcome, AFullDiskIsNamed) {
  ImportSandbox box;
  testutil::SmallFileSystem disk(box.dir(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; run as root";
  std::string big;
  for (int i = 0; big.size() < (8u << 20); ++i) big += "A  D  E  A   bar " + std::to_string(i % 97) + "\r\n";
  testutil::WriteOlgaArchive(box / "FULL.ZIP", {{"BIG.ZIP", {{"BIG.TAB", big}}},
                                                {"SMALL.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}}}});
  auto result = box.Run({"full"});
  const auto groups = GroupsIn(box / "c_FULL.zip");
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_TRUE(result.run.err.starts_with(
      "tabimprt: C_FULL.ZIP incomplete: group BIG: PKUNZIP: (W22) Warning! can't extract $\\b\\BIG.TAB: "))
      << result.run.err;
  EXPECT_EQ(std::count(result.run.err.begin(), result.run.err.end(), '\n'), 1) << result.run.err;
  EXPECT_EQ(groups, std::vector<std::string>{"SMALL.ZIP: SONG.CRD"});
}

// A group archive whose members all point at one highly compressible entry fills a
// small disk while its files are converted: the run-time error names the archive and
// the cause on standard error, and what the run made is removed, so that the next run
// there, on another archive, gives a clean result.
TEST(TabimprtOutcome, ARunTimeErrorOnAFullDiskLeavesNothingBehind) {
  ImportSandbox box;
  testutil::SmallFileSystem disk(box.dir(), "32m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; run as root";
  // 16 members of 4 MiB each, some kilobytes packed.
  testutil::TempDir scratch;
  const testutil::RunResult made = testutil::Run(
      {"python3", "-c", R"(
import io, struct, sys, zipfile
count, size, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
line = b"e|--0--2--3--|  A  D  E\r\n"
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("SONG.TAB", (line * (size // len(line) + 1))[:size])
raw = buffer.getvalue()
end = raw.rfind(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack("<II", raw[end + 12:end + 20])
central = raw[cd_offset:cd_offset + cd_size]
name_length = struct.unpack("<H", central[28:30])[0]
entries = b""
for i in range(count):
    name = b"SONG%03d.TAB" % i
    entries += central[:28] + struct.pack("<H", len(name)) + central[30:46] + name + central[46 + name_length:]
record = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count, count, len(entries), cd_offset, 0)
open(out, "wb").write(raw[:cd_offset] + entries + record)
)",
       "16", std::to_string(4 << 20), (scratch / "BAND.ZIP").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  testutil::WriteZip(box / "FILL.ZIP", {{"BAND.ZIP", testutil::ReadFile(scratch / "BAND.ZIP")}});

  auto result = box.Run({"fill"});
  EXPECT_EQ(result.run.exit_code, 101) << result.run.out;
  EXPECT_EQ(result.run.out, "Runtime error 101 at ConvertTablatures, write temp.$$$.\r\n");
  EXPECT_EQ(result.run.err,
            "tabimprt: C_FILL.ZIP not made: run-time error 101 (write failed: disk full?) at ConvertTablatures, "
            "write temp.$$$\n");
  EXPECT_EQ(testutil::Tree(box.dir()), std::set<std::string>{"FILL.ZIP"});

  testutil::WriteOlgaArchive(box / "OTHER.ZIP", {{"SMALL.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}}}});
  auto next = box.Run({"other"});
  EXPECT_EQ(next.run.exit_code, 0) << next.run.out;
  EXPECT_EQ(next.run.err, "");
  EXPECT_EQ(GroupsIn(box / "c_OTHER.zip"), std::vector<std::string>{"SMALL.ZIP: SONG.CRD"});
  EXPECT_EQ(testutil::Tree(box.dir()), (std::set<std::string>{"FILL.ZIP", "OTHER.ZIP", "c_OTHER.zip"}));
}

// Printable lines of pseudo-random characters, about size bytes: text that hardly
// compresses, so that the archives are as large as it.
std::string NoiseLines(std::size_t size) {
  std::mt19937 random(7);
  std::string text;
  while (text.size() + 80 <= size) {
    for (int i = 0; i < 78; ++i) text += static_cast<char>('!' + random() % 94);
    text += "\r\n";
  }
  return text;
}

// A disk that fills while pkzip updates an earlier import archive: the run names the
// archive as not made, and the earlier one is left as it was, not a part of the new one.
TEST(TabimprtOutcome, AFullDiskWhilePackingLeavesTheEarlierImportArchiveAsItWas) {
  ImportSandbox box;
  testutil::SmallFileSystem disk(box.dir(), "32m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; run as root";
  testutil::WriteOlgaArchive(box / "X.ZIP", {{"BIG.ZIP", {{"BIG.TAB", NoiseLines(4 << 20)}}}});
  const auto first = box.Run({"x"});
  ASSERT_EQ(first.run.exit_code, 0) << first.run.err;
  const std::string before = testutil::ReadFile(box / "c_X.zip");
  testutil::WriteOlgaArchive(box / "X.ZIP", {{"SMALL.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}}}});
  // Room for the conversion, not for the updated archive beside the old one.
  disk.LeaveFree(1 << 20);

  auto result = box.Run({"x"});
  EXPECT_EQ(result.run.exit_code, 1) << result.run.out;
  EXPECT_EQ(result.run.err, "tabimprt: C_X.ZIP not made: packing C_X.ZIP ended with exit status 2\n");
  EXPECT_TRUE(testutil::ReadFile(box / "c_X.zip") == before);
  EXPECT_EQ(box.Entries(), (std::vector<std::string>{"X.ZIP", "c_X.zip", "filler"}));
}

// Under a limit on the address space of tabimprt and the archivers it starts, growing
// step by step from one the program cannot even start with: each run converts, or
// reports (a run-time error on its screen, or the archive named on standard error) and
// leaves the earlier import archive as it was or a complete one; never an abort, never
// a work directory left behind.
TEST(TabimprtOutcome, UnderAMemoryLimitConvertsOrReportsAndLeavesTheArchiveWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
  ImportSandbox box;
  testutil::WriteOlgaArchive(box / "X.ZIP", {{"BAND.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D"})}}}});
  ASSERT_EQ(box.Run({"x"}).run.exit_code, 0);
  const std::string before = testutil::ReadFile(box / "c_X.zip");
  // A member of nearly 2 MiB, which pkzip deflates whole in memory: the archivers need
  // more than tabimprt, so some runs fail in the middle.
  testutil::WriteOlgaArchive(box / "X.ZIP", {{"BAND.ZIP", {{"SONG.CRD", testutil::DosLines({"G C D", "Am"})}}},
                                             {"BIG.ZIP", {{"BIG.TAB", NoiseLines(1900 << 10)}}}});
  const std::string tabimprt = (testutil::BinDir() / "tabimprt").string();
  bool reported = false;
  bool updated = false;
  for (int kib = 2048; kib < 64 << 10 && !updated; kib += 128) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const testutil::RunResult r =
        testutil::Run({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" x", tabimprt}, box.Options());
    EXPECT_EQ(box.Entries(), (std::vector<std::string>{"X.ZIP", "c_X.zip"}));
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    const std::vector<std::string> groups = GroupsIn(box / "c_X.zip");
    // Not started: the loader could not map the libraries, or found no memory for the
    // first pages (SIGSEGV before any output).
    if ((r.exit_code == 127 || r.exit_code == 128 + SIGSEGV) && r.out.empty()) {
      EXPECT_TRUE(testutil::ReadFile(box / "c_X.zip") == before);
      continue;
    }
    if (r.exit_code == 1) {
      EXPECT_TRUE(r.err.starts_with("tabimprt: C_X.ZIP ")) << r.err;
    } else if (r.exit_code != 0) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", r.exit_code);
      EXPECT_NE(r.out.find("Runtime error " + std::string(number) + " at "), std::string::npos)
          << r.exit_code << "\n" << r.out << r.err;
    }
    if (testutil::ReadFile(box / "c_X.zip") != before) {
      ASSERT_FALSE(groups.empty());
      EXPECT_EQ(groups[0], "BAND.ZIP: SONG.CRD");
    }
    reported = reported || r.exit_code != 0;
    updated = r.exit_code == 0;
    if (updated) {
      EXPECT_EQ(groups, (std::vector<std::string>{"BAND.ZIP: SONG.CRD", "BIG.ZIP: BIG.TAB"}));
    }
  }
  EXPECT_TRUE(reported) << "no run started and then ran out of memory";
  EXPECT_TRUE(updated) << "no run converted the archive";
}

}  // namespace
