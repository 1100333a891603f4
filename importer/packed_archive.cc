/*
 * Lists the files a packer should take and checks an archive against that list. StateOf is called
 * before the packing command and its result handed to HoldsEveryFile afterwards, which tells a
 * fresh archive from an old one left in place. Names are compared in upper case on both sides.
 */
#include "importer/packed_archive.h"

#include <zip.h>

#include <string>
#include <unordered_map>

#include "common/letter_case.h"
#include "platform/dos_name.h"
#include "tools/temp_file.h"
#include "tools/zip_handle.h"

using common::UpCased;

namespace importer {
namespace {

// Each entry's index under its name without regard to case, the first of equal names:
// what zip_name_locate finds with ZIP_FL_NOCASE (ASCII letters folded), read once
// instead of once per file, which for a large group was a square of its size.
std::unordered_map<std::string, zip_uint64_t> EntriesIgnoringCase(zip_t* archive) {
  std::unordered_map<std::string, zip_uint64_t> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto at = static_cast<zip_uint64_t>(index);
    // emplace leaves an existing key alone: with A.CRD at index 0 and a.crd at 3, index 0 stays.
    // An entry whose name cannot be read is left out.
    if (const char* name = zip_get_name(archive, at, ZIP_FL_NOCASE)) entries.emplace(UpCased(name), at);
  }
  return entries;
}

}  // namespace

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
  // Same device, inode and modification time to the nanosecond: the command left the old file as
  // it was. One difference is enough to go on to the contents.
  if (before.existed && st.st_dev == before.st.st_dev && st.st_ino == before.st.st_ino &&
      st.st_mtim.tv_sec == before.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == before.st.st_mtim.tv_nsec)
    return false;
  int error = 0;
  tools::ZipHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return false;
  const std::unordered_map<std::string, zip_uint64_t> entries = EntriesIgnoringCase(archive.get());
  for (const dos::DirEntry& file : files) {
    const auto found = entries.find(UpCased(file.name));
    zip_stat_t entry;
    // The lookup comes first, since found->second exists only for a match, and the size is read
    // only when its valid bit is set. Entries beyond the listed files are not looked at.
    if (found == entries.end() || zip_stat_index(archive.get(), found->second, ZIP_FL_NOCASE, &entry) != 0 ||
        !(entry.valid & ZIP_STAT_SIZE) || entry.size != static_cast<zip_uint64_t>(file.size))
      return false;
  }
  return true;
}

}  // namespace importer
