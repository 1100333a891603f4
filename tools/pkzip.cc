#include "tools/pkzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "tools/archive_name.h"
#include "tools/pkzip_member.h"
#include "tools/pkzip_target.h"
#include "tools/report.h"
#include "tools/temp_file.h"
#include "tools/zip_handle.h"

namespace tools {
namespace {

// A local time of the DOS date range 1980-01-01 00:00:00 to 2107-12-31 23:59:58;
// outside it the DOS date fields would wrap.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

time_t InDosRange(time_t mtime) {
  static const time_t first = LocalTime(1980, 1, 1, 0, 0, 0);
  static const time_t last = LocalTime(2107, 12, 31, 23, 59, 58);
  return std::clamp(mtime, first, last);
}

struct FileToAdd {
  std::string name;
  time_t mtime = 0;
  off_t size = 0;
  mode_t mode = 0;
};

// The regular files of the current directory in byte order of their names, except
// hidden ones, the archive itself and what an archiver killed outright left. Links are
// not followed.
bool OrdinaryFiles(const std::string& archive_host, std::vector<FileToAdd>& files, std::string& error) {
  struct stat archive_st;
  bool archive_exists = stat(archive_host.c_str(), &archive_st) == 0;
  int err = 0;
  for (std::string& name : dos::DirectoryNames("", err)) {
    struct stat st;
    if (name.front() == '.' || IsArchiverTempName(name) || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (archive_exists && st.st_dev == archive_st.st_dev && st.st_ino == archive_st.st_ino) continue;
    files.push_back({std::move(name), st.st_mtime, st.st_size, st.st_mode});
  }
  if (err != 0) error = std::strerror(err);
  return err == 0;
}

// Adds the file, or replaces the member of the same name (the same bytes: names are
// code page 437, as DOS names are), with maximum deflate and the file's time.
bool AddFile(zip_t* archive, const FileToAdd& file, Deflater& deflater) {
  const bool whole = file.size <= kWholeFileLimit;
  zip_source_t* source = whole ? DeflatedFileSource(archive, file.name, file.mode, deflater)
                               : zip_source_file(archive, file.name.c_str(), 0, 0);
  if (!source) return false;
  zip_int64_t index = zip_name_locate(archive, file.name.c_str(), ZIP_FL_ENC_RAW);
  if (index >= 0) {
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0) index = -1;
  } else {
    index = zip_file_add(archive, file.name.c_str(), source, ZIP_FL_ENC_CP437);
  }
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  zip_uint64_t member = static_cast<zip_uint64_t>(index);
  // Deflated already, the member keeps libzip's default method: it is copied as it is.
  return (whole || zip_set_file_compression(archive, member, ZIP_CM_DEFLATE, 9) == 0) &&
         zip_file_set_mtime(archive, member, InDosRange(file.mtime), 0) == 0;
}

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

}  // namespace

int RunPkzip(const std::vector<std::string>& args, std::ostream& out) {
  WriteLine(out, std::string("PKZIP  compressor of the Chorix tools, on libzip ") + zip_libzip_version());
  WriteLine(out, "");
  if (args.size() != 2 || (args[0] != "-ex" && args[0] != "-EX")) {
    WriteLine(out, "Usage: pkzip -ex ZIP");
    return kZipError;
  }
  const std::string zip_name = ZipFileToWrite(args[1]);
  const std::string shown = ReportedName(zip_name);
  const dos::HostName host = dos::ResolveName(zip_name);
  if (host.parent_missing) {
    WriteLine(out, "PKZIP: (E12) Error! can't create " + shown + ": path not found");
    return kZipError;
  }
  std::vector<FileToAdd> files;
  std::string error_text;
  if (!OrdinaryFiles(host.path, files, error_text)) {
    WriteLine(out, "PKZIP: (E13) Error! can't read the current directory: " + error_text);
    return kZipError;
  }
  if (files.empty()) {
    WriteLine(out, "Nothing to do!");
    return kZipNothingToDo;
  }

  struct stat st;
  const bool updating = stat(host.path.c_str(), &st) == 0;
  Deflater deflater;  // outlives the archive, whose members use it in zip_close
  zip_error_t error;
  zip_error_init(&error);
  SourceHandle source(ArchiveTarget(host.path, updating ? &st : nullptr, &error));
  ZipHandle archive(source ? zip_open_from_source(source.get(), 0, &error) : nullptr);
  if (!archive) {
    WriteLine(out, "PKZIP: (E11) Error! can't open " + shown + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return kZipError;
  }
  zip_error_fini(&error);
  source.release();  // the archive's now
  WriteLine(out, (updating ? "Updating ZIP: " : "Creating ZIP: ") + shown);
  for (const FileToAdd& file : files) {
    if (!AddFile(archive.get(), file, deflater)) {
      WriteLine(out, "PKZIP: (E14) Error! can't add " + file.name + ": " + zip_strerror(archive.get()));
      return kZipError;
    }
    WriteLine(out, "  Adding: " + file.name);
  }
  // libzip streams the members into the temporary file and renames it onto the name.
  if (zip_close(archive.get()) != 0) {
    WriteLine(out, "PKZIP: (E15) Error! can't write " + shown + ": " + zip_strerror(archive.get()));
    return kZipError;
  }
  archive.release();
  return kZipOk;
}

}  // namespace tools
