// The conversion run of one OLGA archive <name>.ZIP in the current directory into the
// import archive C_<name>.ZIP beside it, through the work directories "$", "$\b" and
// "conv" and the listings <name>.tx$ and <name>.t$$.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "importer/archiver_commands.h"

namespace importer {

// The archive name of a name handed in: cut to 15, upper case, the first ".ZIP"
// removed wherever it stands.
common::ShortString<15> ArchiveNameOf(std::string_view name);

// Four times the archive must be free (equality is enough; an unknown free space, -1,
// never is). Both figures are 64-bit, so neither a free space above 2 GiB nor an
// archive above 512 MiB can wrap the test.
bool EnoughDiskSpace(std::int64_t free_bytes, std::int64_t archive_size);

// For the empty name: the usage text, and the program ends. A missing archive or too
// little free space is reported on the screen and the run returns.
void ConvertArchive(std::string_view name, const CommandInterpreterPath& interpreter);

}  // namespace importer
