#include "importer/interrupted_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "platform/interrupts.h"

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

// Every entry of a work directory except its subdirectories (none but "$\b" is ever
// the run's), hidden files and what a killed archiver left included; then the
// directory itself. Whatever cannot be removed stays: the program is ending anyway.
void EmptyAndRemove(std::string_view dos_name) {
  const std::string dir = dos::ResolveName(dos_name).path;
  int err = 0;
  for (const std::string& name : dos::DirectoryNames(dir, err)) {
    const std::string path = dos::JoinHost(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
  }
  rmdir(dir.c_str());
}

void RemoveWhatTheRunLeft() {
  if (run.start_directory < 0 || fchdir(run.start_directory) != 0) return;  // nowhere to clean up
  EmptyAndRemove("conv");
  EmptyAndRemove("$\\b");
  EmptyAndRemove("$");
  unlink(dos::ResolveName(run.group_listing).path.c_str());
  unlink(dos::ResolveName(run.tablature_listing).path.c_str());
}

}  // namespace

void BeginRun(std::string_view group_listing, std::string_view tablature_listing) {
  StopIfInterrupted();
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
