#include "upgrader/upgrade_startup.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "common/letter_case.h"
#include "common/short_string.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/interrupts.h"
#include "upgrader/chain_record.h"
#include "upgrader/database.h"
#include "upgrader/outcome_line.h"
#include "upgrader/partition_switch.h"
#include "upgrader/temporary_names.h"
#include "upgrader/upgrade_steps.h"

using common::String255;
using common::UpCase;

namespace console = dos::console;
namespace interrupts = dos::interrupts;

namespace upgrader {
namespace {

// 43 characters, so that the banner line is 54 long.
constexpr std::string_view kCredit = " - database upgrader by the Chorix authors.";
static_assert(kCurrentVersion.size() + kCredit.size() == 54);

void ShowVersionFileError() {
  console::WriteLn("ERROR: I can't update Chorix because either: ");
  console::WriteLn();
  console::WriteLn("  - It's your first installation of Chorix.");
  console::WriteLn("  - The \"version\" file is incorrect.");
}

// From the first change of the database on, an interrupt is only remembered: the chain
// runs to its end (its key waits pass at once) and the program then ends by the signal.
void HoldInterrupts() {
  interrupts::Catch(nullptr);  // a no-op when the console already caught them
  interrupts::Hold();
}

// The steps from step on, to the last.
void RunStepsFrom(int step, AlbumRecord last_album) {
  static constexpr void (*kSteps[])(AlbumRecord&) = {UpgradeBetaTo10, Upgrade10To11, Upgrade11To12, Upgrade12To13};
  for (std::size_t i = static_cast<std::size_t>(step); i < std::size(kSteps); ++i) kSteps[i](last_album);
}

// A new chain, from first_step to the last.
void RunChain(int first_step) {
  HoldInterrupts();
  chain::Begin(first_step);
  RunStepsFrom(first_step, AlbumRecord{});
}

// Every row whose text matches runs, in the order of the rows; the text does not change
// in between, so at most one does.
void RunVersionChain(const String255& version) {
  if (version == kCurrentVersion) {
    ShowUpgradeBanner();
    console::WriteLn("You've already upgraded to " + std::string(kCurrentVersion) + " !");
  }
  if (version == kVersionBeta || version == kVersion07) RunChain(0);
  if (version == kVersion10) RunChain(1);
  if (version == kVersion11) RunChain(2);
  if (version == kVersion12) RunChain(3);
}

// A chain that an earlier run left unfinished (a failure, an interrupt before this
// program held them, a crash) goes on where its record says, whatever the version file
// says by now: the partition that was half-done is finished or put back first.
void ResumeChain() {
  HoldInterrupts();
  if (chain::FirstStep() == 0) RecoverCompressPass(chain::ResumePoint());
  RunStepsFrom(chain::ResumePoint().step, RestoreAlbumBuffer());
}

}  // namespace

void ShowUpgradeBanner() {
  console::ClearScreen();
  std::string line = std::string(kCurrentVersion) + std::string(kCredit);
  console::WriteLn(line);
  console::WriteLn(std::string(line.size(), '~'));
  console::WriteLn();
}

namespace {

std::string CurrentDir() {
  std::array<char, 4096> path{};
  return getcwd(path.data(), path.size()) ? path.data() : ".";
}

// The stored version as a script's line names it; empty for a text no step knows.
std::string_view VersionNumber(const String255& version) {
  if (version == kVersionBeta) return "beta";
  for (std::string_view known : {kVersion07, kVersion10, kVersion11, kVersion12, kCurrentVersion})
    if (version == known) return known.substr(known.size() - 3);
  return {};
}

// One run at a time on a database: the lock on DATA is held until the program ends.
// Without a DATA directory there is nothing to hold, and the run goes on to fail as ever;
// on a file system without locks it goes on unguarded.
bool LockDatabase(dos::DirectoryLock& lock) {
  if (lock.Take(kDataDirName, dos::DirectoryLock::Mode::kExclusive) != dos::DirectoryLock::Result::kBusy) return true;
  console::WriteLn("DATA\\ is in use by another upgrade or by chorixdb: nothing was changed.");
  SetOutcomeLine("DATA in " + CurrentDir() + " is in use by another upgrade or by chorixdb: nothing changed");
  return false;
}

int Declined() {
  SetOutcomeLine("declined: nothing changed", Audience::kScripts);
  return 0;
}

}  // namespace

int RunUpgrade(Answers answers) {
  const bool yes = answers == Answers::kYes;
  if (yes) PassKeyWaits();
  console::TextBackground(0);
  console::TextColor(7);
  ShowUpgradeBanner();
  console::WriteLn("I suggest you to make a backup copy of the DATA\\ directory before upgrading.");
  console::WriteLn();

  console::Write("Have you done it [y/n]? ");
  char answer = yes ? 'Y' : UpCase(console::ReadKey());
  if (answer != 'Y' && answer != 'N') {
    console::WriteLn("N");
    return Declined();
  }
  console::Write(answer);
  console::WriteLn();

  console::Write("Proceed with upgrade [y/N]? ");
  if (!yes && UpCase(console::ReadKey()) != 'Y') {
    console::WriteLn("N");
    return Declined();
  }
  console::WriteLn("Y");

  dos::DirectoryLock lock;
  if (!LockDatabase(lock)) return 1;

  String255 version;
  if (!ReadVersionFile(version)) {
    ShowVersionFileError();
    SetOutcomeLine("no database in " + CurrentDir(), Audience::kScripts);
    return 1;
  }
  const std::string_view number = VersionNumber(version);
  int status = 0;
  if (chain::Load()) {
    ResumeChain();
    SetOutcomeLine("upgraded " + CurrentDir() + " to 1.3, completing an unfinished upgrade", Audience::kScripts);
  } else if (number.empty()) {
    SetOutcomeLine("unknown version in " + CurrentDir() + ": nothing changed", Audience::kScripts);
    status = 1;
  } else {
    RunVersionChain(version);
    SetOutcomeLine(number == "1.3" ? "already at 1.3" : "upgraded " + CurrentDir() + " from " + std::string(number) + " to 1.3",
                   Audience::kScripts);
  }
  console::WriteLn();
  return status;
}

}  // namespace upgrader
