// upgrade on a database that is damaged or in its way: missing and empty files, failed
// writes and full disks with every change mended, files that are no regular files, no
// DATA directory, and the rerun after a failure in the middle of a chain.
#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/reference_coder.h"
#include "tests/database_builder.h"
#include "tests/test_util.h"
#include "tests/upgrade_support.h"

namespace reference = compressor::reference;

namespace testutil::upgrade {
namespace {

TEST(UpgradeFailure, MissingAlbumFileOfTAt10) {
  FileMap files = Fixture("Chorix v1.0\r\n");
  files["DATA/index.T"].clear();
  files.erase("DATA/album.T");
  Chorix chorix(files);
  RunResult run = chorix.Upgrade("yy   ");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, RuntimeErrorLine("002", "Upgrade12To13, open DATA\\album.t"));
  auto screens = chorix.Screens();
  ASSERT_EQ(screens.size(), 5u);
  ExpectScreen(screens.back(), {k12To13Screen[0], k12To13Screen[1], "", "1. Flagging the [T] database for rebuild..."}, 1,
               8);
  ExpectDatabase(files, WithoutChainRecord(chorix.Files()),
                 {.compressed = false, .rename = FixtureRule(&NameCase::current), .marker = Marker::kNone});
}

// A missing index file ends the pass at its partition, which the progress display shows.
TEST(UpgradeFailure, MissingIndexFile) {
  struct Case {
    std::string version;
    char partition;
    std::string progress_row;
    std::string procedure;
  };
  const Case cases[] = {
      {std::string(kBeta), '@', "   -=> Compressing database... 00%", "CompressTexts"},
      {std::string(kBeta), 'A', "   -=> Compressing database... 00%", "CompressTexts"},
      {std::string(kBeta), 'B', "   -=> Compressing database... 04%", "CompressTexts"},
      {std::string(kBeta), 'J', "   -=> Compressing database... 36%", "CompressTexts"},
      {std::string(kBeta), 'Y', "   -=> Compressing database... 96%", "CompressTexts"},
      {"Chorix v1.0", 'Z', "   -=> Updating names... 100%", "RecaseNames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("partition ") + c.partition);
    FileMap files = Fixture(c.version + "\r\n");
    std::erase_if(files, [&](const auto& file) { return Lower(file.first) == Key("index", c.partition); });
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, RuntimeErrorLine("002", c.procedure + ", open DATA\\index." + c.partition));
    auto screens = chorix.Screens();
    ASSERT_EQ(screens.size(), 3u);
    const Snapshot& end = screens.back();
    const int row = 10;  // the progress line of either pass
    EXPECT_EQ(end.rows[row - 1], c.progress_row) << ToString(end);
    EXPECT_EQ(end.row, row);
    EXPECT_EQ(end.column, static_cast<int>(c.progress_row.size()) + 1);
    EXPECT_EQ(Fold(chorix.Files()).at("version"), c.version + "\r\n");
  }
}

// Files that a partition with records must have, and a record file without a record.
TEST(UpgradeFailure, PartitionFileMissingOrEmpty) {
  struct Case {
    std::string version;
    std::string file;  // as the fixture names it
    bool erase;        // else emptied
    std::string report;
  };
  const Case cases[] = {
      {std::string(kBeta), "DATA/data.A", true, RuntimeErrorLine("002", "CompressTexts, open DATA\\data.A")},
      {std::string(kBeta), "DATA/songs.A", false, RuntimeErrorLine("100", "CompressTexts, read DATA\\songs.A")},
      {"Chorix v1.0", "DATA/album.A", false, RuntimeErrorLine("100", "RecaseNames, read DATA\\album.A")},
      {"Chorix v1.0", "DATA/songs.Z", true, RuntimeErrorLine("002", "RecaseNames, open DATA\\songs.Z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileMap files = Fixture(c.version + "\r\n");
    if (c.erase)
      files.erase(c.file);
    else
      files.at(c.file).clear();
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, std::stoi(c.report.substr(14, 3)));
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(Fold(chorix.Files()).at("version"), c.version + "\r\n");
    EXPECT_FALSE(Fold(chorix.Files()).count("data/data.$$$"));
  }
}

// A beta database in which partition C holds these texts and a short one after them.
FileMap FixtureWithC(std::vector<std::string> texts) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition c{{Name(0).raw}, {Name(1).raw}, {}};
  for (auto& text : texts) c.songs.push_back({Name(2).raw, std::move(text)});
  c.songs.push_back({Name(3).raw, "la la"});
  AddOldPartition(files, 'C', c);
  return files;
}

// Texts that do not compress: their entries come out larger than the texts.
std::vector<std::string> NoiseTexts() {
  std::vector<std::string> texts;
  std::uint32_t state = 12345;
  for (int song = 0; song < 3; ++song) {
    std::string text;
    for (std::size_t i = 0; i < 60000; ++i) {
      state = state * 1103515245u + 12345u;
      text += static_cast<char>(state >> 16);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The program stopped at partition C: its files and the version file are as they were,
// and partition A, handled before it, holds its rebuilt data file.
void ExpectStoppedAtC(const FileMap& before_files, const FileMap& after_files) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  for (const char* kind : {"index", "album", "songs", "data"})
    EXPECT_TRUE(SameBytes(after.at(Key(kind, 'C')), before.at(Key(kind, 'C')))) << kind;
  EXPECT_FALSE(after.at(Key("data", 'A')) == before.at(Key("data", 'A'))) << "partition A is compressed";
  EXPECT_EQ(after.at("version"), before.at("version"));
}

// A write that fails while a partition is compressed (here: beyond the largest file
// size allowed) stops the program with a failed write; the partition's old data file
// and song records stay as they were.
TEST(UpgradeMend, FailedWriteKeepsTheOldDataFile) {
  FileMap files = FixtureWithC(NoiseTexts());
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(64 * 1024);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record 0"));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails after the first entry of the partition: the song record already
// pointed into the new file gets its old offset back.
TEST(UpgradeMend, FailedWriteAfterTheFirstEntryKeepsTheSongRecords) {
  FileMap files = FixtureWithC(NoiseTexts());
  // An entry no record points to, ahead of the others, so that no old offset is the
  // one the rebuilt file would give.
  std::string& songs = files.at("DATA/songs.C");
  const std::string unused = MakeEntry("unused");
  files.at("DATA/data.C").insert(0, unused);
  for (std::size_t at = kDataOffsetAt; at + 4 <= songs.size(); at += kSongRecordSize)
    PutLe32(songs, at, GetLe32(songs, at) + static_cast<std::uint32_t>(unused.size()));
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(128 * 1024);  // room for one entry of a noise text, not two
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record 1"));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails deep in a partition, long after the first song records were
// rewritten: the report names the record whose entry did not fit, and every record
// gets its old offset back.
TEST(UpgradeMend, FailedWriteDeepInAPartitionKeepsEverySongRecord) {
  std::vector<std::string> texts;
  for (std::uint32_t song = 0; song < 1500; ++song) texts.push_back(SongText(100 + song, 1000));
  // Room for the entries before record 1200 and half of its own.
  constexpr std::size_t kFailing = 1200;
  std::size_t room = 0;
  for (std::size_t k = 0; k <= kFailing; ++k) {
    std::size_t entry = 4 + reference::Compress({reinterpret_cast<const std::uint8_t*>(texts[k].data()), texts[k].size()})
                                .payload.size();
    room += k < kFailing ? entry : entry / 2;
  }
  FileMap files = FixtureWithC(std::move(texts));
  ASSERT_LT(files.at("DATA/songs.C").size(), room) << "the records must be written within the limit";
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(room);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, write DATA\\data.$$$ for partition C record " +
                                                 std::to_string(kFailing)));
  ExpectStoppedAtC(files, chorix.Files());
}

// A write that fails in the copy of the old offsets, after the new data file is
// complete: the switch is undone before the report, so that, as for any failed write
// of the pass, no temporary file stays and partition C is as it was.
TEST(UpgradeMend, FailedCopyOfTheOldOffsetsLeavesNoTemporaryFile) {
  // Many short texts: the new data file stays small, the copy of the songs file does not.
  FileMap files = FixtureWithC(std::vector<std::string>(2000, "G C D"));
  const std::size_t room = files.at("DATA/songs.C").size() / 2;
  Chorix chorix(files);
  RunResult run;
  {
    FileSizeLimit limit(room);
    run = chorix.Upgrade("yy    ");
  }
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, RuntimeErrorLine("101", "CompressTexts, copy DATA\\songs.C to DATA\\records.$$$"));
  const FileMap after = chorix.Files();
  ExpectStoppedAtC(files, after);
  EXPECT_FALSE(Fold(after).count("data/data.$$$"));
  EXPECT_FALSE(Fold(after).count("data/records.$$$"));
}

// A copy that cannot even be created (a directory in its place) is reported as such,
// and the new data file goes too.
TEST(UpgradeMend, CopyOfTheOldOffsetsThatCannotBeCreatedLeavesNoDataFile) {
  FileMap files = FixtureWithC({"G C D"});
  Chorix chorix(files);
  fs::create_directory(chorix.root / "DATA" / "records.$$$");
  RunResult run = chorix.Upgrade("yy    ");
  EXPECT_EQ(run.out, RuntimeErrorLine("005", "CompressTexts, create DATA\\records.$$$"));
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_FALSE(Fold(chorix.Files()).count("data/data.$$$"));
}

// The same on a disk that fills up: a file system with little room left.
TEST(UpgradeMend, FullDiskKeepsTheOldDataFile) {
  FileMap files = FixtureWithC(NoiseTexts());
  Chorix chorix({});
  SmallFileSystem disk(chorix.root);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  WriteFiles(chorix.root, files);
  disk.LeaveFree(32 * 1024);  // room for the partitions before C and their temporary files
  RunResult run = chorix.Upgrade("yy    ");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_TRUE(run.out.starts_with("Runtime error 101 at CompressTexts, write DATA\\data.$$$ for partition C record "))
      << run.out;
  FileMap after = chorix.Files();
  after.erase("filler");
  ExpectStoppedAtC(files, after);
}

// An old entry that cannot be a valid song text stops the pass before anything of its
// partition is rewritten.
TEST(UpgradeMend, BadOldEntryStopsBeforeThePartitionChanges) {
  struct Case {
    std::string name;
    std::function<void(FileMap&)> damage;  // to song record 1 of partition C
    std::string report;
  };
  auto set_length = [](std::uint32_t length) {
    return [length](FileMap& files) {
      std::string& data = files.at("DATA/data.C");
      PutLe32(data, GetLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt), length);
    };
  };
  const Case cases[] = {
      {"longer than the text buffer",
       [](FileMap& files) {
         std::string& data = files.at("DATA/data.C");
         PutLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt, static_cast<std::uint32_t>(data.size()));
         data += MakeEntry(SongText(42, 64001));
       },
       "partition C record 1: entry of 64001 bytes in DATA\\data.C is longer than 64000 bytes"},
      {"running past the end of the data file", set_length(8), "partition C record 1: entry runs past the end of DATA\\data.C"},
      {"starting past the end of the data file",
       [](FileMap& files) {
         PutLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt,
                 static_cast<std::uint32_t>(files.at("DATA/data.C").size() - 3));
       },
       "partition C record 1: entry starts past the end of DATA\\data.C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileMap files = FixtureWithC({SongText(41, 2000)});
    c.damage(files);
    Chorix chorix(files);
    RunResult run = chorix.Upgrade("yy    ");
    EXPECT_EQ(run.exit_code, 100);
    EXPECT_EQ(run.out, RuntimeErrorLine("100", "CompressTexts, " + c.report));
    FileMap after = chorix.Files();
    ExpectStoppedAtC(files, after);
    EXPECT_FALSE(Fold(after).count("data/data.$$$"));
  }
}

// The run after a pass that stopped at a bad old entry looks at the partition's data
// file as at the pass's own output, reading every entry; an empty text there is an entry
// of no bytes, read as nothing (once copied from a null pointer). It stops at the same
// entry again.
TEST(UpgradeFailure, RunAfterABadOldEntryBehindAnEmptyTextStopsThereAgain) {
  FileMap files = FixtureWithC({""});
  std::string& data = files.at("DATA/data.C");
  PutLe32(data, GetLe32(files.at("DATA/songs.C"), kSongRecordSize + kDataOffsetAt), 8);  // "la la" is 5
  Chorix chorix(files);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult result = chorix.Upgrade("yy    ");
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(result.out,
              RuntimeErrorLine("100", "CompressTexts, partition C record 1: entry runs past the end of DATA\\data.C"));
    ExpectStoppedAtC(files, chorix.Files());
  }
}

// ---------------------------------------------------------------------------------
// Failures in the middle of a chain, then a rerun

constexpr std::string_view kTemporaryFiles[] = {"data/data.$$$", "data/records.$$$", "data/olddata.$$$"};

// Every song text of the database as it was: each record of a partition with records
// points at an entry that is either the old raw text (a partition not yet switched) or
// a stream that decodes to it, the same for every record of the partition.
void ExpectTextsIntact(const FileMap& before_files, const FileMap& after_files) {
  auto before = Fold(before_files);
  auto after = Fold(after_files);
  for (char partition : kPartitionChars) {
    if (before.at(Key("index", partition)).size() < kIndexRecordSize) continue;
    SCOPED_TRACE(std::string("partition ") + partition);
    const std::string& old_songs = before.at(Key("songs", partition));
    const std::string& songs = after.at(Key("songs", partition));
    const std::string& data = after.at(Key("data", partition));
    ASSERT_EQ(songs.size(), old_songs.size());
    const bool compressed = data != before.at(Key("data", partition));
    for (std::size_t at = 0; at + kSongRecordSize <= songs.size(); at += kSongRecordSize) {
      std::string text = OldText(before.at(Key("data", partition)), GetLe32(old_songs, at + kDataOffsetAt));
      std::uint32_t offset = GetLe32(songs, at + kDataOffsetAt);
      ASSERT_LE(offset + 4, data.size());
      std::string entry = OldText(data, offset);
      ASSERT_TRUE(SameBytes(compressed ? Decoded(entry) : entry, text)) << "record " << at / kSongRecordSize;
    }
  }
  for (std::string_view temporary : kTemporaryFiles) EXPECT_FALSE(after.count(std::string(temporary))) << temporary;
}

// What makes the disk full: a small file system when one can be mounted, else a limit
// on the size of the files written (a file past it fails to grow as on a full disk).
struct FullDisk {
  std::unique_ptr<SmallFileSystem> disk;
  std::unique_ptr<FileSizeLimit> limit;
};

// A failure in partition M (the old data file read-only, so its delete fails; the disk
// full; a directory whose name differs from the data file's only in case, in the way of
// the rename after the delete) leaves every song text intact, partition M with its old
// records and data file, and no temporary file; once the cause is gone, a second run
// gives exactly the uninterrupted result.
TEST(UpgradeFailure, FailureInAMiddlePartitionThenRerun) {
  const Reference& reference = UninterruptedResult();
  struct Case {
    std::string name;
    std::function<void(Chorix&, FullDisk&)> cause;
    std::string report;
    std::function<void(Chorix&, FullDisk&)> remove;
  };
  const Case cases[] = {
      {"read-only data file",
       [](Chorix& chorix, auto&) {
         WriteFiles(chorix.root, RecoveryFixture());
         fs::permissions(chorix.root / "DATA/data.M", fs::perms::owner_read | fs::perms::group_read);
       },
       RuntimeErrorLine("005", "CompressTexts, delete DATA\\data.M"),
       [](Chorix& chorix, auto&) { fs::permissions(chorix.root / "DATA/data.M", fs::perms::owner_all); }},
      {"full disk",
       [](Chorix& chorix, FullDisk& full) {
         full.disk = std::make_unique<SmallFileSystem>(chorix.root, "8m");
         FileMap files = RecoveryFixture();
         // Texts that do not compress, in M only, so that the disk fills there.
         std::string noise = NoiseTexts()[0];
         std::string& data = files.at("DATA/data.M");
         std::string& songs = files.at("DATA/songs.M");
         for (std::size_t at = 0; at < songs.size(); at += kSongRecordSize) {
           PutLe32(songs, at + kDataOffsetAt, static_cast<std::uint32_t>(data.size()));
           data += MakeEntry(noise.substr(at / kSongRecordSize * 97 % 20000, 40000));
         }
         WriteFiles(chorix.root, files);
         // Room (or a file size) for the other partitions' new data files, well under
         // the 2.4 MB that M's needs.
         if (full.disk->mounted())
           full.disk->LeaveFree(1024 * 1024);
         else
           full.limit = std::make_unique<FileSizeLimit>(1024 * 1024);
       },
       "",
       [](Chorix& chorix, FullDisk& full) {
         full.limit.reset();
         fs::remove(chorix.root / "filler");
       }},
      {"failed rename",
       [](Chorix& chorix, auto&) {
         WriteFiles(chorix.root, RecoveryFixture());
         fs::create_directory(chorix.root / "DATA/DATA.M");
       },
       RuntimeErrorLine("005", "CompressTexts, rename DATA\\data.$$$ to DATA\\data.M"),
       [](Chorix& chorix, auto&) { fs::remove(chorix.root / "DATA/DATA.M"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chorix chorix({});
    FullDisk full;
    c.cause(chorix, full);
    FileMap before = chorix.Files();
    before.erase("filler");
    RunResult run = chorix.Upgrade("yy    ");
    if (c.report.empty()) {
      EXPECT_EQ(run.exit_code, 101);
      EXPECT_TRUE(run.out.starts_with("Runtime error 101 at CompressTexts, write DATA\\data.$$$ for partition M"))
          << run.out;
    } else {
      EXPECT_EQ(run.exit_code, std::stoi(c.report.substr(14, 3)));
      EXPECT_EQ(run.out, c.report);
    }
    FileMap after = WithoutChainRecord(chorix.Files());
    after.erase("filler");
    ExpectTextsIntact(before, after);
    auto folded_before = Fold(before), folded_after = Fold(after);
    for (const char* kind : {"songs", "data"})
      EXPECT_TRUE(SameBytes(folded_after.at(Key(kind, 'M')), folded_before.at(Key(kind, 'M')))) << kind;
    EXPECT_NE(folded_after.at(Key("data", 'F')), folded_before.at(Key("data", 'F'))) << "F, before M, is compressed";
    c.remove(chorix, full);
    RunResult rerun = chorix.Upgrade("yy    ");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    after = chorix.Files();
    after.erase("filler");
    if (c.report.empty()) {
      // M's own texts differ from the fixture's here: the rerun must give what an
      // uninterrupted run gives on this database.
      ExpectDatabase(before, after, {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
    } else {
      EXPECT_TRUE(SameFiles(after, reference.files));
    }
  }
}

// A failure in a names pass half-way through partition M (its group names cased, its
// album file read-only: from the start, so the first step's pass fails; or from the
// key wait after the first step, so the second's does) keeps every text; once the cause
// is gone, a second run takes the chain up at M and gives exactly the uninterrupted
// result.
TEST(UpgradeFailure, NamesPassStoppedInAMiddlePartitionThenRerun) {
  const Reference& reference = UninterruptedResult();
  const FileMap original = RecoveryFixture();
  for (bool second_pass : {false, true}) {
    SCOPED_TRACE(second_pass ? "second names pass" : "first names pass");
    Chorix chorix(original);
    const fs::path album = chorix.root / "DATA/album.M";
    FileMap at_the_pass = original;
    if (!second_pass) fs::permissions(album, fs::perms::owner_read);
    {
      Session session(chorix);
      session.Press("yy");
      if (second_pass) {
        session.WaitForScreens(3);
        at_the_pass = WithoutChainRecord(chorix.Files());
        fs::permissions(album, fs::perms::owner_read);
        session.Press(" ");
      }
      EXPECT_EQ(session.WaitForEnd(), 5);
    }
    FileMap after = WithoutChainRecord(chorix.Files());
    ExpectTextsIntact(original, after);
    EXPECT_NE(after.at("DATA/index.M"), at_the_pass.at("DATA/index.M")) << "M's group names are cased";
    EXPECT_EQ(after.at("DATA/album.M"), at_the_pass.at("DATA/album.M"));
    fs::permissions(album, fs::perms::owner_all);
    RunResult rerun = chorix.Upgrade("yy    ");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_TRUE(SameFiles(chorix.Files(), reference.files));
  }
}

// A partition whose every old text happens to read as a compressed stream (F8 20, "\xF8 ",
// decodes as "b") is compressed like any other after a failure stopped the pass there:
// whether a partition is compressed is the chain record's to say, not its texts'.
TEST(UpgradeFailure, RawTextsThatReadAsStreamsAreCompressedOnTheRerun) {
  FileMap files = Fixture(std::string(kBeta) + "\r\n");
  OldPartition c{{Name(0).raw}, {Name(1).raw}, {}};
  for (int song = 0; song < 3; ++song) c.songs.push_back({Name(2).raw, "\xF8\x20"});
  AddOldPartition(files, 'C', c);
  ASSERT_EQ(Decoded("\xF8\x20"), "b") << "the texts must read as streams";
  Chorix chorix(files);
  fs::permissions(chorix.root / "DATA/data.C", fs::perms::owner_read);
  ASSERT_EQ(chorix.Upgrade("yy    ").out, RuntimeErrorLine("005", "CompressTexts, delete DATA\\data.C"));
  fs::permissions(chorix.root / "DATA/data.C", fs::perms::owner_all);
  RunResult rerun = chorix.Upgrade("yy    ");
  EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
  ExpectDatabase(files, chorix.Files(),
                 {.compressed = true, .rename = FixtureRule(&NameCase::current), .marker = Marker::kLastAlbumTail});
}

// A FIFO, a device or a directory where a file of the database should be is refused at
// its open (access denied), never waited on: the program would hold its interrupts while
// it waited, and only a kill would end it.
TEST(UpgradeFailure, FilesThatAreNoRegularFilesAreRefused) {
  struct Case {
    std::string version;
    std::string file;
    std::string report;
  };
  const Case cases[] = {
      {std::string(kBeta), "DATA/data.A", RuntimeErrorLine("005", "CompressTexts, open DATA\\data.A")},
      {std::string(kBeta), "DATA/songs.A", RuntimeErrorLine("005", "CompressTexts, open DATA\\songs.A")},
      {"Chorix v1.0", "DATA/album.A", RuntimeErrorLine("005", "RecaseNames, open DATA\\album.A")},
      {"Chorix v1.2", "DATA/album.T", RuntimeErrorLine("005", "Upgrade12To13, open DATA\\album.t")},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"fifo", "directory"}) {
      SCOPED_TRACE(c.file + " a " + kind);
      FileMap files = Fixture(c.version + "\r\n");
      files.erase(c.file);
      Chorix chorix(files);
      const fs::path path = chorix.root / c.file;
      if (std::string_view(kind) == "fifo")
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      else
        fs::create_directory(path);
      RunResult run = chorix.Upgrade("yy    ");
      EXPECT_EQ(run.exit_code, 5);
      EXPECT_EQ(run.out, c.report);
      EXPECT_FALSE(fs::exists(chorix.root / "DATA/data.$$$"));
    }
  }
}

// Without a database directory (none, or a file in its place) a run fails where the
// first step first looks into DATA, after its first lines, as it always did: the chain
// record, created just before the first change, is never tried for, and nothing is made.
TEST(UpgradeFailure, NoDatabaseDirectory) {
  struct Case {
    std::string version;
    std::string report;
    std::size_t screens;
    std::string version_after;
  };
  const Case cases[] = {
      {std::string(kBeta), RuntimeErrorLine("003", "CompressTexts, open DATA\\index.@"), 3, std::string(kBeta)},
      {"Chorix v1.0", RuntimeErrorLine("003", "RecaseNames, open DATA\\index.@"), 3, "Chorix v1.0"},
      {"Chorix v1.1", RuntimeErrorLine("003", "Upgrade12To13, open DATA\\album.t"), 4, "Chorix v1.3"},
      {"Chorix v1.2", RuntimeErrorLine("003", "Upgrade12To13, open DATA\\album.t"), 3, "Chorix v1.2"},
  };
  for (const auto& c : cases) {
    for (bool data_is_a_file : {false, true}) {
      SCOPED_TRACE(c.version + (data_is_a_file ? ", DATA a file" : ", no DATA"));
      FileMap files;
      files["version"] = c.version + "\r\n";
      if (data_is_a_file) files["DATA"] = "not a directory";
      Chorix chorix(files);
      RunResult run = chorix.Upgrade("yy    ");
      EXPECT_EQ(run.exit_code, 3);
      EXPECT_EQ(run.out, c.report);
      EXPECT_EQ(chorix.Screens().size(), c.screens);
      FileMap want = files;
      want["version"] = c.version_after + "\r\n";
      EXPECT_TRUE(SameFiles(chorix.Files(), want));
    }
  }
}


// Memory that runs out at any point of a run ends it with run-time error 203, never with
// an abort, and leaves the chain for the next run: runs under a growing address-space
// limit, each on what the one before left, end with the uninterrupted result.
TEST(UpgradeFailure, UnderAGrowingMemoryLimitEachRunReportsUntilOneFinishes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
  const Reference& reference = UninterruptedResult();
  Chorix chorix(RecoveryFixture());
  const std::string upgrade = (BinDir() / "upgrade").string();
  RunOptions options;
  options.cwd = chorix.root;
  bool reported = false;
  bool reported_in_the_chain = false;
  bool finished = false;
  for (int kib = 4096; kib < 32 << 10 && !finished; kib += 64) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const RunResult r = testutil::Run({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" --yes", upgrade}, options);
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    // Not started: the loader could not map the libraries, or found no memory for the
    // first pages (SIGSEGV before any output).
    if ((r.exit_code == 127 || r.exit_code == 128 + SIGSEGV) && r.out.empty()) continue;
    finished = r.exit_code == 0;
    if (finished) break;
    ASSERT_EQ(r.exit_code, 203) << r.out << r.err;
    EXPECT_EQ(r.out, RuntimeErrorLine("203", "upgrade, allocate memory"));
    reported = true;
    reported_in_the_chain = reported_in_the_chain || fs::exists(chorix.root / kChainRecord);
  }
  EXPECT_TRUE(reported) << "no run started and then ran out of memory";
  EXPECT_TRUE(reported_in_the_chain) << "no run ran out of memory in the middle of the chain";
  ASSERT_TRUE(finished) << "no run finished";
  EXPECT_TRUE(SameFiles(chorix.Files(), reference.files));
}

}  // namespace
}  // namespace testutil::upgrade
