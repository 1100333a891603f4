#include "tools/pkzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "tools/archive_name.h"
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
};

// The regular files of the current directory in byte order of their names, except
// hidden ones and the archive itself. Links are not followed.
bool OrdinaryFiles(const std::string& archive_host, std::vector<FileToAdd>& files, std::string& error) {
  struct stat archive_st;
  bool archive_exists = stat(archive_host.c_str(), &archive_st) == 0;
  int err = 0;
  for (std::string& name : dos::DirectoryNames("", err)) {
    struct stat st;
    if (name.front() == '.' || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (archive_exists && st.st_dev == archive_st.st_dev && st.st_ino == archive_st.st_ino) continue;
    files.push_back({std::move(name), st.st_mtime});
  }
  if (err != 0) error = std::strerror(err);
  return err == 0;
}

// Adds the file, or replaces the member of the same name (the same bytes: names are
// code page 437, as DOS names are), with maximum deflate and the file's time.
bool AddFile(zip_t* archive, const FileToAdd& file) {
  zip_source_t* source = zip_source_file(archive, file.name.c_str(), 0, 0);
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
  return zip_set_file_compression(archive, member, ZIP_CM_DEFLATE, 9) == 0 &&
         zip_file_set_mtime(archive, member, InDosRange(file.mtime), 0) == 0;
}

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

// A buffer source that owns a copy of bytes. libzip's buffer source frees the bytes of
// an archive that an update only appends to even when they were lent to it, so they
// are handed over instead. (When the source cannot be made, libzip may or may not have
// freed them already: they are left, in a program about to end on that error.)
zip_source_t* BufferSourceOwning(const std::string& bytes, zip_error_t* error) {
  void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
  if (!bytes.empty() && !copy) {
    zip_error_set(error, ZIP_ER_MEMORY, ENOMEM);
    return nullptr;
  }
  if (copy) std::memcpy(copy, bytes.data(), bytes.size());
  return zip_source_buffer_create(copy, bytes.size(), 1, error);
}

// The whole file at path; false with error set when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool read_all = fd >= 0;
  std::array<char, 65536> buffer;
  while (read_all) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_all = n == 0;
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!read_all) error = std::strerror(errno);
  if (fd >= 0) close(fd);
  return read_all;
}

// Writes the archive that libzip built in source into a temporary file of its own
// beside target and renames that onto target: the name never shows half an archive,
// and an interrupt removes the temporary file. An archive that is updated keeps its
// permissions.
bool WriteArchiveFile(zip_source_t* source, const std::string& target, const struct stat* old, std::string& error) {
  const std::size_t slash = target.rfind('/');
  TempFile out(slash == std::string::npos ? "." : target.substr(0, slash), "zip");
  if (out.fd() < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (zip_source_open(source) != 0) {
    error = zip_error_strerror(zip_source_error(source));
    return false;
  }
  std::array<char, 65536> buffer;
  bool written = true;
  for (;;) {
    const zip_int64_t got = zip_source_read(source, buffer.data(), buffer.size());
    if (got < 0) {
      error = zip_error_strerror(zip_source_error(source));
      written = false;
    } else if (got > 0 && !WriteAll(out.fd(), buffer.data(), static_cast<std::size_t>(got))) {
      error = std::strerror(errno);
      written = false;
    }
    if (got <= 0 || !written) break;
  }
  zip_source_close(source);
  if (written && old && fchmod(out.fd(), old->st_mode & 07777) != 0) {
    error = std::strerror(errno);
    written = false;
  }
  if (written && (!out.Close() || !out.RenameTo(target))) {
    error = std::strerror(errno);
    written = false;
  }
  return written;
}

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
  // libzip builds the archive in memory, from the old one when there is one.
  std::string old_bytes;
  if (updating && !ReadWhole(host.path, old_bytes, error_text)) {
    WriteLine(out, "PKZIP: (E11) Error! can't open " + shown + ": " + error_text);
    return kZipError;
  }
  zip_error_t error;
  zip_error_init(&error);
  SourceHandle source(BufferSourceOwning(old_bytes, &error));
  std::string().swap(old_bytes);
  ZipHandle archive(source ? zip_open_from_source(source.get(), 0, &error) : nullptr);
  if (!archive) {
    WriteLine(out, "PKZIP: (E11) Error! can't open " + shown + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return kZipError;
  }
  zip_error_fini(&error);
  zip_source_keep(source.get());  // the archive holds one reference, this function the other
  WriteLine(out, (updating ? "Updating ZIP: " : "Creating ZIP: ") + shown);
  for (const FileToAdd& file : files) {
    if (!AddFile(archive.get(), file)) {
      WriteLine(out, "PKZIP: (E14) Error! can't add " + file.name + ": " + zip_strerror(archive.get()));
      return kZipError;
    }
    WriteLine(out, "  Adding: " + file.name);
  }
  if (zip_close(archive.get()) != 0) {
    WriteLine(out, "PKZIP: (E15) Error! can't write " + shown + ": " + zip_strerror(archive.get()));
    return kZipError;
  }
  archive.release();
  if (!WriteArchiveFile(source.get(), host.path, updating ? &st : nullptr, error_text)) {
    WriteLine(out, "PKZIP: (E15) Error! can't write " + shown + ": " + error_text);
    return kZipError;
  }
  return kZipOk;
}

}  // namespace tools
