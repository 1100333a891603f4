// Whether a packing command did its work, judged by the archive it should have written
// rather than by an exit status: a command interpreter may end with a status of its own
// whatever the packer did.
#pragma once

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "platform/find_file.h"

namespace importer {

// The files of the current directory that the packer takes (ordinary files, no hidden
// ones, no archiver's left-over temporary file), as the deletion search finds them.
std::vector<dos::DirEntry> FilesToPack();

// The archive as it stood before the command: after it, an archive that is the same
// file unchanged was not written (an old import archive from an earlier run).
struct ArchiveBefore {
  bool existed = false;
  struct stat st {};
};
ArchiveBefore StateOf(std::string_view dos_name);

// True when the archive at dos_name was written after `before` (or did not exist then),
// opens as a ZIP archive, and holds an entry of each file's name (case ignored) with
// that file's size.
bool HoldsEveryFile(std::string_view dos_name, const std::vector<dos::DirEntry>& files,
                    const ArchiveBefore& before = {});

}  // namespace importer
