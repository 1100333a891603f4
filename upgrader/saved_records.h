// A copy of record files of one partition, DATA\records.$$$, taken before the compress
// pass changes them in place and dropped once the change is complete and the chain
// record has moved on. A run after a crash in the middle of the partition's switch puts
// the copy back where the switch is undone, so that the partition is done again from its
// old state, exactly once (partition_switch.h says when it goes forward instead).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "upgrader/temporary_names.h"

namespace upgrader {

// The first operation of SaveRecords that failed: its DOS error (0 when none did), the
// operation and the DOS name of the file, as CheckIo reports them.
struct SaveFailure {
  int code = 0;
  std::string operation, name;
};

// Copies DATA\<kind>.<partition> for each kind into the copy file, marked with the
// partition; it is on the disk when this returns 0. A failure is returned, not
// reported, so that the caller can undo its own work first; a copy it leaves is
// incomplete, which SavedRecordsFor does not take.
SaveFailure SaveRecords(char partition, std::span<const std::string_view> kinds);

// The partition whose records a complete copy file holds; 0 when there is none (a copy
// cut short by a crash is none: nothing was changed before it was complete).
char SavedRecordsPartition();

// Writes every copy of the copy file back over its record file, and waits until each
// is on the disk.
void RestoreSavedRecords(std::string_view procedure);

// Removes the copy file, if there is one.
void DropSavedRecords(std::string_view procedure);

}  // namespace upgrader
