/*
 * Turns an old database into a 1.3 one in four steps, run in ascending order, and shows the
 * progress on the screen. A step enters itself in the chain record, does its work, has
 * UpdateVersionFile write the version and mark the step done, and only then waits for a key. The
 * album record last written by the names passes travels through last_album to the final step,
 * which builds the marker from it. In a resumed chain RestoreAlbumBuffer reads that record back
 * from the disk.
 */
#include "upgrader/upgrade_steps.h"

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/fix_case.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "upgrader/chain_record.h"
#include "upgrader/compress_texts.h"
#include "upgrader/database.h"
#include "upgrader/recase_names.h"
#include "upgrader/record_file.h"
#include "upgrader/upgrade_startup.h"

using common::FixCase;
using common::FixCaseBasic;

namespace console = dos::console;

namespace upgrader {
namespace {

// The step's title and a row of '~' as long as it.
void ShowTitle(std::string_view title) {
  console::WriteLn(title);
  console::WriteLn(std::string(title.size(), '~'));
}

// The names pass under its progress heading, then the line end and an empty line.
void UpdateNames(CaseRule rule, NamesOnDisk on_disk, AlbumRecord& last_album) {
  console::Write("   -=> Updating names...   %");
  // A pass that wrote no album gives no value, and the record from an earlier pass or run then
  // stays.
  if (std::optional<AlbumRecord> written = RecaseNames(rule, on_disk)) last_album = *written;
  console::WriteLn();
  console::WriteLn();
}

// number is only the item number on the screen. WriteVersionFile is given no version, so it is the
// chain record that tells which step comes next.
void UpdateVersionFile(std::string_view number) {
  console::WriteLn(std::string(number) + ". Updating database version file...");
  chain::Ensure();  // a cut after "Chorix v1.3" must not end the chain
  WriteVersionFile();
  chain::StepDone();
  console::WriteLn();
}

using TextBlock = std::array<char, kTextBufferSize>;

std::unique_ptr<TextBlock> AllocateTextBuffer() {
  try {
    return std::make_unique<TextBlock>();
  } catch (const std::bad_alloc&) {
    // Nothing is returned on this path, so RuntimeError must end the program.
    dos::RuntimeError(dos::kHeapExhausted, "UpgradeBetaTo10, allocate the text buffer");
  }
}

}  // namespace

AlbumRecord RestoreAlbumBuffer() {
  const ChainPoint resume = chain::ResumePoint();
  // A chain begun after step 1 runs no names pass, and one resumed at or before the start of step
  // 1's pass has nothing from it to restore.
  if (chain::FirstStep() > 1 || resume <= ChainPoint{1, Stage::kNames, 0}) return {};
  // end is exclusive: a resume at partition 3 of the names pass looks at partitions 2, 1 and 0,
  // while a later resume point starts from the last partition.
  std::size_t end = resume.step == 1 && resume.stage == Stage::kNames ? static_cast<std::size_t>(resume.partition)
                                                                      : kPartitions.size();
  while (end-- > 0) {
    RecordFile index;
    index.Open("RestoreAlbumBuffer", PartitionFileName("index", kPartitions[end]), IndexRecord::kSize);
    const bool empty = index.Count() == 0;
    index.Close();
    if (empty) continue;
    RecordFile album;
    album.Open("RestoreAlbumBuffer", PartitionFileName("album", kPartitions[end]), AlbumRecord::kSize);
    album.Seek(album.Count() - 1);
    AlbumRecord last_album;
    album.Read(last_album.bytes);
    album.Close();
    return last_album;
  }
  return {};
}

namespace {
bool key_waits_pass = false;
}

void PassKeyWaits() { key_waits_pass = true; }

void WaitForKey() {
  console::Write("*** Press any key ***");
  if (key_waits_pass) return;
  // A code left unread here would answer the next step's wait.
  if (console::ReadKey() == 0) console::ReadKey();
}

void UpgradeBetaTo10(AlbumRecord& last_album) {
  chain::EnterStep(0);
  ShowUpgradeBanner();
  ShowTitle(std::string("Upgrading ") + std::string(kVersionBeta) + " to " + std::string(kVersion10));
  console::WriteLn();
  console::WriteLn("1. Updating database");
  console::WriteLn();
  console::WriteLn("   Chorix now support LZW data compression.");
  console::Write("   -=> Compressing database...   %");
  std::unique_ptr<TextBlock> text = AllocateTextBuffer();
  CompressTexts(*text);
  console::WriteLn();
  console::WriteLn();
  console::WriteLn("   There has been some modifications in the Group/Album/Song names.");
  // The names may be left unsynced here because the chain goes on to Upgrade10To11, whose own pass
  // asks for kSynced.
  UpdateNames(FixCaseBasic, NamesOnDisk::kLeftToTheNextPass, last_album);
  UpdateVersionFile("2");
  text.reset();
  WaitForKey();
}

void Upgrade10To11(AlbumRecord& last_album) {
  chain::EnterStep(1);
  ShowUpgradeBanner();
  ShowTitle(std::string("Upgrading ") + std::string(kVersion10) + " to " + std::string(kVersion11));
  console::WriteLn();
  console::WriteLn();
  console::WriteLn();
  console::WriteLn("1. There has been some modifications in the Group/Album/Song names.");
  UpdateNames(FixCase, NamesOnDisk::kSynced, last_album);
  UpdateVersionFile("2");
  WaitForKey();
}

// The unused parameter keeps the signature that the step table in upgrade_startup.cc needs.
void Upgrade11To12(AlbumRecord&) {
  chain::EnterStep(2);
  ShowUpgradeBanner();
  ShowTitle(std::string("Upgrading ") + std::string(kVersion11) + " to " + std::string(kVersion12));
  console::WriteLn();
  UpdateVersionFile("1");
  WaitForKey();
}

void Upgrade12To13(AlbumRecord& last_album) {
  chain::EnterStep(3);
  ShowUpgradeBanner();
  ShowTitle(std::string("Upgrading ") + std::string(kVersion12) + " to " + std::string(kCurrentVersion));
  console::WriteLn();
  console::WriteLn("1. Flagging the [T] database for rebuild...");
  RecordFile album;
  album.Open("Upgrade12To13", "DATA\\album.t", AlbumRecord::kSize);
  // Seeking to the plain count would add a second marker when the step is repeated after a crash:
  // at 40 records the first goes to 40, the next to 41.
  album.Seek(chain::MarkerRecord(static_cast<std::int32_t>(album.Count())));
  // Behind its name the marker carries the last album the names passes wrote.
  album.Write(BuildMarkerRecord(last_album).bytes);
  // The marker must be on the disk before UpdateVersionFile marks the step done, since a later run
  // would not write it again.
  album.Sync();
  album.Close();
  UpdateVersionFile("2");
  console::WriteLn("Now, you *MUST* run the maintenance for the changes to be activated.");
  console::WriteLn();
  console::WriteLn("Just type :   CHORIX <config file> /MF");
  console::WriteLn();
  WaitForKey();
}

}  // namespace upgrader
