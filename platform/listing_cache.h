// The case-insensitive name lookup in a host directory. A process that has read whole
// directories for it often (kListingBudget names in all) holds a listing per directory
// from then on, read once and kept current from the kernel's change notifications
// (inotify), which report every create, delete and rename in it, this process's own and
// any other's, as part of the change itself. Timestamps could not do this: a
// directory's modification time does not tell this process's own change from another's
// made in the same clock tick.
//
// Not from the start: ending a process that holds notifications waits for the kernel
// to retire them (a grace period, some milliseconds, tens on a busy machine), more than
// a short-lived program (doscmd, an archiver on a small group) spends reading its few
// directories.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

constexpr std::size_t kListingBudget = 20000;

// The name in host directory dir ("" is the current directory) that equals name without
// regard to case, the first such in byte order; "" when there is none or dir cannot be
// read. Directories on file systems whose changes need not all be reported (network or
// user-space ones) are always read afresh.
std::string FirstCaseMatch(const std::string& dir, const std::string& name);

}  // namespace dos
