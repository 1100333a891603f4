/*
 * Runs the DOS file operations on real files in a temporary directory and checks the DOS error
 * numbers they return as well as what is left on the disk. The tests share the small tree that the
 * fixture builds, with names in mixed case, so that a name spelled in another case has to go
 * through the lookup. Results on the disk are checked with host calls, apart from the code under
 * test.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "tests/in_temp_dir.h"
#include "tests/test_util.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public testutil::InTempDir {
 protected:
  DosFileTest() {
    MakeFile("DATA/album.T", "album data");
    // Mode 0444 has no owner write bit, which the file code takes as the DOS read-only attribute,
    // for the superuser too.
    MakeFile("locked.zip", "zip", 0444);
    fs::create_directories("EMPTY");
  }
};

// Makes a single Read of at most 64 bytes from the current position, enough for the short texts
// here; a longer file would come back cut.
std::string ReadAll(File& file) {
  std::string text(64, '\0');
  std::size_t got = 0;
  EXPECT_EQ(file.Read(text, got), 0);
  text.resize(got);
  return text;
}

TEST_F(DosFileTest, OpensWithoutRegardToCase) {
  File file;
  // The backslash, the other case and the trailing blanks must all be resolved to reach
  // DATA/album.T.
  ASSERT_EQ(file.OpenExisting("data\\ALBUM.t  ", Access::kRead), 0);
  EXPECT_EQ(ReadAll(file), "album data");
}

struct OpenCase {
  const char* name;
  Access access;
  int error;
};

// DATA gets its 5 in two ways: the host opens a directory for reading, and the regular file check
// then refuses it, while opening it for writing already fails in the host call. LOCKED.ZIP is
// refused only for writing.
TEST_F(DosFileTest, OpenFailuresGiveDosErrors) {
  const OpenCase cases[] = {
      {"DATA\\missing.T", Access::kRead, kFileNotFound},
      {"NODIR\\album.T", Access::kRead, kPathNotFound},
      {"DATA\\album.T\\x", Access::kRead, kPathNotFound},
      {"DATA", Access::kRead, kAccessDenied},
      {"DATA", Access::kReadWrite, kAccessDenied},
      {"LOCKED.ZIP", Access::kReadWrite, kAccessDenied},
      {"LOCKED.ZIP", Access::kRead, 0},
  };
  for (const OpenCase& c : cases) {
    File file;
    EXPECT_EQ(file.OpenExisting(c.name, c.access), c.error) << c.name;
    EXPECT_EQ(file.IsOpen(), c.error == 0) << c.name;
  }
}

TEST_F(DosFileTest, CreateKeepsTheNameAsWrittenOrReusesAMatch) {
  File file;
  ASSERT_EQ(file.Create("data\\New.Txt  "), 0);
  ASSERT_EQ(file.Write(std::string_view("new")), 0);
  // Create closes the file it held before, so New.Txt is complete by now. The existing file keeps
  // its own spelling, and no second ALBUM.t may appear in the listing below.
  ASSERT_EQ(file.Create("data\\ALBUM.t"), 0);  // truncates DATA/album.T
  ASSERT_EQ(file.Close(), 0);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("DATA")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New.Txt", "album.T"}));
  EXPECT_EQ(testutil::ReadFile("DATA/New.Txt"), "new");
  EXPECT_EQ(testutil::ReadFile("DATA/album.T"), "");

  EXPECT_EQ(file.Create("NODIR\\x"), kPathNotFound);
  EXPECT_EQ(file.Create("EMPTY"), kAccessDenied);
  EXPECT_EQ(file.Create("locked.zip"), kAccessDenied);
  // The refusal has to come before the truncating open, or the contents would be gone despite the
  // error.
  EXPECT_EQ(testutil::ReadFile("locked.zip"), "zip");
}

TEST_F(DosFileTest, ReadsWritesAndSeeks) {
  File file;
  ASSERT_EQ(file.Create("rec.dat"), 0);
  ASSERT_EQ(file.Write(std::string_view("0123456789")), 0);
  std::int64_t size = 0, position = 0;
  ASSERT_EQ(file.Size(size), 0);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(file.Seek(4), 0);
  // Two bytes written at offset 4 replace "45" and leave the position at 6, so the 8-byte read
  // that follows gets only the 4 bytes "6789". The read after that is at the end: success with a
  // count of 0.
  ASSERT_EQ(file.Write(std::string_view("ab")), 0);
  ASSERT_EQ(file.Position(position), 0);
  EXPECT_EQ(position, 6);
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(file.Read(buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "6789");  // fewer bytes only at the end
  ASSERT_EQ(file.Read(buffer, got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(testutil::ReadFile("rec.dat"), "0123ab6789");
}

TEST_F(DosFileTest, AFullDiskIsAFailedWrite) {
  File file;
  ASSERT_EQ(file.Create("big.dat"), 0);
  testutil::FileSizeLimit limit(2);
  // At most 2 of the 4 bytes fit under the limit. Write goes on until all bytes are out or a call
  // fails, so a part written still ends as 101.
  EXPECT_EQ(file.Write(std::string_view("data")), kWriteFailed);
}

// Only regular files open: a FIFO in a file's place is refused at once (an open that
// waited for its writer would hold the program for ever), and so are a device and a
// directory, whether opened or created.
TEST_F(DosFileTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo("pipe.dat", 0666), 0);
  struct Case {
    std::string name;
    bool create;
    Access access;
  };
  // Create finds the wrong kind with stat before it opens anything; OpenExisting opens without
  // blocking and checks the descriptor afterwards.
  const Case cases[] = {
      {"pipe.dat", false, Access::kRead}, {"pipe.dat", false, Access::kReadWrite}, {"pipe.dat", true, Access::kReadWrite},
      {"/dev/null", false, Access::kRead}, {"/dev/null", true, Access::kReadWrite}, {"EMPTY", false, Access::kRead},
      {"EMPTY", true, Access::kReadWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.create ? " created" : " opened"));
    File file;
    EXPECT_EQ(c.create ? file.Create(c.name) : file.OpenExisting(c.name, c.access), kAccessDenied);
    EXPECT_FALSE(file.IsOpen());
  }
  // A refused Create must leave the FIFO in place, not put a file there.
  EXPECT_TRUE(fs::is_fifo("pipe.dat"));
}

TEST_F(DosFileTest, ClosesOnDestructionAndMovesOwnership) {
  // Keeps the bare number, so that the descriptor can still be probed when both objects are gone.
  int fd = -1;
  {
    File outer;
    {
      File inner;
      ASSERT_EQ(inner.OpenExisting("DATA\\album.T", Access::kRead), 0);
      fd = inner.fd();
      outer = std::move(inner);
      // The moved-from object holds -1, so its destructor closes nothing; otherwise outer would be
      // left with a closed descriptor.
      EXPECT_FALSE(inner.IsOpen());
    }
    EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still open: outer owns it
    EXPECT_EQ(ReadAll(outer), "album data");
  }
  // F_GETFD fails on a closed descriptor. This holds only while nothing opens another file in
  // between, which could get the same number.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(DosFileTest, EraseFollowsDosRules) {
  EXPECT_EQ(Erase("data\\ALBUM.T"), 0);
  EXPECT_FALSE(fs::exists("DATA/album.T"));
  EXPECT_EQ(Erase("DATA\\album.T"), kFileNotFound);
  EXPECT_EQ(Erase("NODIR\\album.T"), kPathNotFound);
  EXPECT_EQ(Erase("LOCKED.ZIP"), kAccessDenied);
  EXPECT_EQ(Erase("locked.zip"), kAccessDenied);  // as written, found without a lookup
  EXPECT_TRUE(fs::exists("locked.zip"));
  EXPECT_EQ(Erase("EMPTY"), kAccessDenied);
  // A link is judged by what it leads to, and erased itself.
  fs::create_symlink("locked.zip", "to_locked");
  // Erase takes its shortcut only for names that are not links; a link goes on to the lookup,
  // where stat follows it to the read-only target.
  EXPECT_EQ(Erase("to_locked"), kAccessDenied);
  MakeFile("open.txt", "text");
  fs::create_symlink("open.txt", "to_open");
  EXPECT_EQ(Erase("to_open"), 0);
  EXPECT_FALSE(fs::is_symlink("to_open"));
  EXPECT_TRUE(fs::exists("open.txt"));
}

TEST_F(DosFileTest, RenameNeverReplacesAFile) {
  MakeFile("song.btab", "tab");
  // The old name is not found as written, so Rename looks it up and tries again; the new name
  // keeps the case given here.
  EXPECT_EQ(Rename("SONG.BTAB  ", "Song.Tab"), 0);
  EXPECT_EQ(testutil::ReadFile("Song.Tab"), "tab");
  EXPECT_FALSE(fs::exists("song.btab"));

  EXPECT_EQ(Rename("song.tab", "data\\album.t"), kAccessDenied);
  EXPECT_EQ(testutil::ReadFile("Song.Tab"), "tab");
  EXPECT_EQ(testutil::ReadFile("DATA/album.T"), "album data");

  // The host gives the same ENOENT for these three. Rename tells them apart by looking for the old
  // name: if it is there, the new name's directory is missing (3); if not, the old name's own
  // directory decides between 2 and 3.
  EXPECT_EQ(Rename("missing", "other"), kFileNotFound);
  EXPECT_EQ(Rename("NODIR\\missing", "other"), kPathNotFound);
  EXPECT_EQ(Rename("song.tab", "NODIR\\song.tab"), kPathNotFound);
}

TEST_F(DosFileTest, DirectoriesFollowDosRules) {
  EXPECT_EQ(MakeDir("$"), 0);
  EXPECT_EQ(MakeDir("$\\b"), 0);
  EXPECT_EQ(MakeDir("$"), kAccessDenied);
  EXPECT_EQ(MakeDir("data"), kAccessDenied);
  EXPECT_EQ(MakeDir("NODIR\\b"), kPathNotFound);

  // This moves the whole process, so the relative names further down work only after the step back
  // up.
  EXPECT_EQ(ChangeDir("$\\B"), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_.path() / "$" / "b"));
  EXPECT_EQ(ChangeDir("..\\.."), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(dir_.path()));
  // A missing directory is 3 here, not 2 as for a file, and a file in a directory's place is 3 as
  // well.
  EXPECT_EQ(ChangeDir("conv"), kPathNotFound);
  EXPECT_EQ(ChangeDir("DATA\\album.T"), kPathNotFound);

  EXPECT_EQ(RemoveDir("$"), kAccessDenied);  // not empty
  EXPECT_EQ(RemoveDir("$\\b"), 0);
  EXPECT_EQ(RemoveDir("$"), 0);
  EXPECT_EQ(RemoveDir("$"), kPathNotFound);
}

// An unknown amount is reported as -1, so this fails on that too, as it does on a full drive.
TEST_F(DosFileTest, DiskFreeReportsTheAvailableBytes) { EXPECT_GT(DiskFree(), 0); }

}  // namespace
}  // namespace dos
