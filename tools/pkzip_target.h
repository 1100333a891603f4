// The archive that pkzip writes, as a libzip source: reads come from the old archive
// (none: an empty one), and libzip's writing goes into a temporary file beside it that
// is renamed onto the name when libzip commits. Neither archive is held in memory, and
// the name shows the old archive or the complete new one, never half of one.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <string>

namespace tools {

// A source for zip_open_from_source over the archive at host path target. old is
// target's status when it exists (the new file gets its permission bits), or nullptr.
// nullptr, with error set, when the old archive cannot be opened.
zip_source_t* ArchiveTarget(const std::string& target, const struct stat* old, zip_error_t* error);

}  // namespace tools
