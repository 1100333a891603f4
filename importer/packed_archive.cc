#include "importer/packed_archive.h"

#include <zip.h>

#include <string>

#include "platform/dos_name.h"
#include "tools/temp_file.h"
#include "tools/zip_handle.h"

namespace importer {

std::vector<dos::DirEntry> FilesToPack() {
  std::vector<dos::DirEntry> files;
  dos::SearchRec search;
  for (int found = dos::FindFirst("*.*", dos::kAttrArchive, search); found == 0; found = dos::FindNext(search))
    if (!tools::IsArchiverTempName(search.found.name)) files.push_back(search.found);
  return files;
}

ArchiveBefore StateOf(std::string_view dos_name) {
  ArchiveBefore before;
  before.existed = stat(dos::ResolveName(dos_name).path.c_str(), &before.st) == 0;
  return before;
}

bool HoldsEveryFile(std::string_view dos_name, const std::vector<dos::DirEntry>& files,
                    const ArchiveBefore& before) {
  const std::string path = dos::ResolveName(dos_name).path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (before.existed && st.st_dev == before.st.st_dev && st.st_ino == before.st.st_ino &&
      st.st_mtim.tv_sec == before.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == before.st.st_mtim.tv_nsec)
    return false;
  int error = 0;
  tools::ZipHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return false;
  for (const dos::DirEntry& file : files) {
    zip_stat_t entry;
    if (zip_stat(archive.get(), file.name.c_str(), ZIP_FL_NOCASE, &entry) != 0 || !(entry.valid & ZIP_STAT_SIZE) ||
        entry.size != static_cast<zip_uint64_t>(file.size))
      return false;
  }
  return true;
}

}  // namespace importer
