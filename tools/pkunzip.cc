#include "tools/pkunzip.h"

#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/dos_name.h"
#include "platform/host_dir.h"
#include "tools/archive_name.h"
#include "tools/listing_layout.h"
#include "tools/member_file.h"
#include "tools/member_name.h"
#include "tools/report.h"
#include "tools/zip_handle.h"

namespace tools {
namespace {

// The name of a member as the archive stores it, and whether it is UTF-8. libzip's
// strict reading converts a code page 437 name to UTF-8 and returns a UTF-8 name
// (bit 11) unchanged, so a name it leaves as it is counts as UTF-8 (plain ASCII reads
// the same either way).
struct StoredName {
  std::string bytes;
  bool utf8 = false;
};

bool ReadStoredName(zip_t* archive, zip_uint64_t index, StoredName& name) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (!raw) return false;
  name.bytes = raw;
  const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (!strict) return false;
  name.utf8 = name.bytes == strict;
  return true;
}

std::string JoinDos(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += name;
  return joined;
}

std::string WarningCode(MemberOutcome outcome) {
  switch (outcome) {
    case MemberOutcome::kDamaged:
      return "W21";
    case MemberOutcome::kNoSpace:
      return "W22";
    default:
      return "W23";
  }
}

struct Destination {
  const std::string& dos;   // as given, for the report
  const std::string& host;  // the existing directory
};

// Extracts member index when its safe name matches one of the specs (or there are
// none), marks the specs it matches, and reports it on out, under a name that no
// earlier member of this run took. False when it matched but could not be extracted.
bool ExtractMember(zip_t* archive, zip_uint64_t index, const std::vector<std::string>& specs,
                   std::vector<bool>& spec_used, const Destination& dest, RunNames& run_names, std::ostream& out) {
  StoredName stored;
  zip_stat_t member;
  if (!ReadStoredName(archive, index, stored) || zip_stat_index(archive, index, 0, &member) != 0) {
    WriteLine(out, "PKUNZIP: (W21) Warning! can't read member " + std::to_string(index + 1) + ": " +
                       zip_strerror(archive));
    return false;
  }
  std::optional<std::string> name = SafeMemberName(stored.bytes, stored.utf8);
  if (!name) return true;
  bool wanted = specs.empty();
  for (std::size_t s = 0; s < specs.size(); ++s) {
    if (dos::WildcardMatch(specs[s], *name)) wanted = spec_used[s] = true;
  }
  if (!wanted) return true;

  const std::string flat = run_names.Distinct(*name);
  const std::string shown = JoinDos(dest.dos, flat);
  // The destination is resolved once; only the member's own name is looked up in it.
  const std::string target = dos::ResolveNameIn(dest.host, flat).path;
  MemberResult written = WriteMemberFile(archive, index, member, dest.host, target);
  if (written.outcome != MemberOutcome::kWritten) {
    WriteLine(out, "PKUNZIP: (" + WarningCode(written.outcome) + ") Warning! can't extract " + shown + ": " +
                       written.reason);
    return false;
  }
  run_names.Take(flat);
  bool stored_member = (member.valid & ZIP_STAT_COMP_METHOD) && member.comp_method == ZIP_CM_STORE;
  const std::string_view prefix = stored_member ? listing::kStoredPrefix : listing::kInflatedPrefix;
  WriteLine(out, std::string(prefix) + shown + std::string(listing::kTrailingBlanks));
  return true;
}

}  // namespace

int RunPkunzip(const std::vector<std::string>& args, std::ostream& out) {
  WriteLine(out, std::string("PKUNZIP  extractor of the Chorix tools, on libzip ") + zip_libzip_version());
  WriteLine(out, "");
  if (args.size() < 3 || (args[0] != "-o" && args[0] != "-O")) {
    WriteLine(out, "Usage: pkunzip -o ZIP DEST [SPEC...]");
    return kUnzipError;
  }
  const std::string zip_name = ZipFileToRead(args[1]);
  const std::string& dest = args[2];
  const std::vector<std::string> specs(args.begin() + 3, args.end());

  int error = 0;
  ZipHandle archive(zip_open(dos::ResolveName(zip_name).path.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    WriteLine(out, "PKUNZIP: (E11) Error! can't open " + ReportedName(zip_name) + ": " + ZipOpenError(error));
    return kUnzipError;
  }
  const std::string dest_host = dos::ResolveName(dest).path;
  if (!dos::IsDirectory(dest_host)) {
    WriteLine(out, "PKUNZIP: (E12) Error! can't find the directory " + dest);
    return kUnzipError;
  }
  WriteLine(out, std::string(listing::kSearchingPrefix) + ReportedName(zip_name));

  int result = kUnzipOk;
  std::vector<bool> spec_used(specs.size(), false);
  RunNames run_names;
  const zip_uint64_t count = static_cast<zip_uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(archive.get(), 0), 0));
  for (zip_uint64_t index = 0; index < count; ++index) {
    if (!ExtractMember(archive.get(), index, specs, spec_used, {dest, dest_host}, run_names, out))
      result = kUnzipError;
  }
  for (std::size_t s = 0; s < specs.size(); ++s) {
    if (spec_used[s]) continue;
    WriteLine(out, "PKUNZIP: (W18) Warning! can't find " + specs[s] + "!");
    if (result == kUnzipOk) result = kUnzipSpecNotFound;
  }
  return result;
}

}  // namespace tools
