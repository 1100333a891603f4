#include "importer/interrupted_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "importer/work_directories.h"
#include "platform/dos_name.h"
#include "platform/host_calls.h"
#include "platform/interrupts.h"
#include "platform/program_end.h"
#include "tools/listing_layout.h"

namespace importer {
namespace {

// The run under way: its start directory (held open, so that it is found again from
// wherever the run stands; -1 when no run is under way or it cannot be held) and the
// names of its listings.
struct RunUnderWay {
  int start_directory = -1;
  std::string group_listing;
  std::string tablature_listing;
};
RunUnderWay run;

// Once: the run under way is forgotten, so that the program's end does not do it again.
void RemoveWhatTheRunLeft() {
  const RunUnderWay left = run;
  run = {};
  if (left.start_directory < 0 || host::calls.fchdir(left.start_directory) != 0) return;  // nowhere to clean up
  RemoveMarkedWorkDirectory("conv");
  RemoveMarkedWorkDirectory(tools::listing::kTablatureDirectory);
  RemoveMarkedWorkDirectory(tools::listing::kGroupDirectory);
  host::calls.unlink(dos::ResolveName(left.group_listing).path.c_str());
  host::calls.unlink(dos::ResolveName(left.tablature_listing).path.c_str());
}

}  // namespace

void BeginRun(std::string_view group_listing, std::string_view tablature_listing) {
  StopIfInterrupted();
  // A run-time error ends the program where the run stands: what it made goes then too.
  static bool end_handled = false;
  if (!end_handled) dos::OnProgramEnd(RemoveWhatTheRunLeft);
  end_handled = true;
  interrupts::Catch(nullptr);  // the console has caught them already when a terminal is in use
  interrupts::Hold();
  run.start_directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  run.group_listing = group_listing;
  run.tablature_listing = tablature_listing;
}

void StopIfInterrupted() {
  if (interrupts::Pending() == 0) return;
  RemoveWhatTheRunLeft();
  interrupts::EndByInterrupt();
}

void FinishRun() {
  if (run.start_directory >= 0) close(run.start_directory);
  run = {};
  StopIfInterrupted();
}

}  // namespace importer
