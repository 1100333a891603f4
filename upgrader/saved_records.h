// A copy of record files of one partition, DATA\records.$$$, taken before the compress
// pass changes them in place and dropped once the change is complete and the chain
// record has moved on. A run after a crash in the middle of the partition's switch puts
// the copy back, so that the partition is done again from its old state, exactly once.
#pragma once

#include <span>
#include <string_view>

inline constexpr std::string_view kSavedRecordsName = "DATA\\records.$$$";

// Copies DATA\<kind>.<partition> for each kind into the copy file, marked with the
// partition; it is on the disk when this returns. Failures end the program (under
// procedure's name).
void SaveRecords(std::string_view procedure, char partition, std::span<const std::string_view> kinds);

// Whether the copy file is complete and was taken for this partition.
bool SavedRecordsFor(char partition);

// Writes every copy of the copy file back over its record file.
void RestoreSavedRecords(std::string_view procedure);

// Removes the copy file, if there is one.
void DropSavedRecords(std::string_view procedure);
