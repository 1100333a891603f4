// The upgrader's own files in DATA\. Each name holds "$", which no partition file's name
// does, so none is ever taken for a database file (and chorixdb reports any that is left
// as a leftover of a run that did not finish). partition_switch.h says when each exists.
#pragma once

#include <string_view>

namespace upgrader {

inline constexpr std::string_view kDataDirName = "DATA";

// The record of a running upgrade chain (chain_record.h), and the file a new version of
// it is written to before it is renamed over the old.
inline constexpr std::string_view kChainRecordName = "DATA\\upgrade.$$$";
inline constexpr std::string_view kNewChainRecordName = "DATA\\newchain.$$$";

// The compress pass: the partition's new data file while it is written, the old data
// file's second name during the switch, and the copy of the song records with their old
// offsets (saved_records.h).
inline constexpr std::string_view kTempDataName = "DATA\\data.$$$";
inline constexpr std::string_view kOldDataName = "DATA\\olddata.$$$";
inline constexpr std::string_view kSavedRecordsName = "DATA\\records.$$$";

}  // namespace upgrader
