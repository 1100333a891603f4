// The case-insensitive name lookup of a host directory without reading the whole
// directory each time: a listing per directory is read once and then kept current from
// the kernel's change notifications (inotify), which report every create, delete and
// rename in it, this process's own and any other's, as part of the change itself.
// Timestamps could not do this: a directory's modification time does not tell this
// process's own change from another's made in the same clock tick.
#pragma once

#include <optional>
#include <string>

namespace dos {

// The name in host directory dir ("" is the current directory) that equals name without
// regard to case, the first such in byte order, or "" when there is none. nullopt when
// the directory cannot be held: no notifications to be had, a file system whose changes
// need not all be reported (a network or user-space one), or dir is no directory that
// can be read; the caller then reads the directory itself.
std::optional<std::string> CachedCaseMatch(const std::string& dir, const std::string& name);

}  // namespace dos
