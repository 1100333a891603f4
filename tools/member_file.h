// Writing one archive member into a directory so that it is there completely or not at
// all, and only when it fits the free space of that directory's file system.
#pragma once

#include <zip.h>

#include <string>

namespace tools {

enum class MemberOutcome {
  kWritten,
  kDamaged,      // the member cannot be read, or its data is not what it declares
  kNoSpace,      // its declared size exceeds the free space
  kWriteFailed,  // the file system refused the temporary file, a write or the rename
};

struct MemberResult {
  MemberOutcome outcome = MemberOutcome::kWritten;
  std::string reason;  // why, when not written
};

// Writes member index of archive (its stat in member) to host path target in host
// directory dir: into a new temporary file in dir first, renamed to target once it is
// complete (an interrupt removes it, see temp_file.h). Never more bytes than the member
// declares are written. The file gets the member's modification time.
MemberResult WriteMemberFile(zip_t* archive, zip_uint64_t index, const zip_stat_t& member,
                             const std::string& dir, const std::string& target);

}  // namespace tools
