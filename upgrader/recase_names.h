// The names pass: every group, album and song name of the database re-capitalised with
// one rule and stored back in place.
#pragma once

#include <optional>

#include "common/short_string.h"
#include "upgrader/database.h"

namespace upgrader {

using CaseRule = void (*)(common::String255& name);

// Whether each rewritten file is on the disk before the pass goes on. The first step's
// pass need not be: the second step's, which always follows it in a chain and is
// synced, gives every name the same form whether the first one's writes reached the
// disk or not (the current rule after the older one gives what it gives alone).
enum class NamesOnDisk { kSynced, kLeftToTheNextPass };

// A pass that an earlier run of the chain finished is passed over (its progress is
// still shown). Returns the last album record the pass wrote, none when it wrote none.
std::optional<AlbumRecord> RecaseNames(CaseRule rule, NamesOnDisk on_disk);

}  // namespace upgrader
