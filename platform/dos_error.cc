/*
 * Turns host errors into DOS numbers and ends the program with a report when one is fatal. One
 * failure at a time waits in pending, the first one; CheckIo passes it to RuntimeError, which
 * writes the report, records it in ending and ends the program.
 */
#include "platform/dos_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/program_end.h"

namespace dos {
namespace {

struct PendingFailure {
  int code = 0;
  std::string location;
};
PendingFailure pending;
EndingError ending;

}  // namespace

int ErrorFromErrno(int err, bool parent_missing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return parent_missing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
      return kHeapExhausted;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return kWriteFailed;
    default:  // EACCES, EPERM, EROFS, EEXIST, ENOTEMPTY, EISDIR, EBUSY and the rest
      return kAccessDenied;
  }
}

std::string ErrorNumberText(int code) {
  // The remainder keeps the text to three digits: 5 gives "005", and 1005 would give "005" too.
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code % 1000);
  return number;
}

void RuntimeError(int code, std::string_view location) {
  std::string report = "Runtime error ";
  report += ErrorNumberText(code);
  report += " at ";
  report += location;
  report += ".\r\n";
  ReportSink sink = CurrentReportSink();
  if (!(sink && sink(report))) {
    // write goes past the stdio buffer, so earlier output is flushed first to stay ahead of the
    // report.
    std::fflush(stdout);
    for (std::size_t done = 0; done < report.size();) {
      ssize_t n = write(STDOUT_FILENO, report.data() + done, report.size() - done);
      if (n < 0 && errno == EINTR) continue;  // a signal held meanwhile: the report still goes out
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // Set before EndProgram, so that whatever runs during the ending can read it.
  ending = {code, std::string(location)};
  EndProgram(code);
}

const EndingError& EndingRuntimeError() { return ending; }

bool IoPending() { return pending.code != 0; }

void LeavePending(int code, std::string location) {
  // A later failure is dropped: with 101 pending, a following 5 changes nothing.
  if (pending.code == 0) pending = {code, std::move(location)};
}

void CheckIo() {
  if (pending.code != 0) RuntimeError(pending.code, pending.location);
}

void ForgetPending() { pending = {}; }

std::string Where::Text() const {
  std::string where(procedure);
  where += ", ";
  where += operation;
  if (!name.empty()) {
    where += ' ';
    where += name;
  }
  return where;
}

void Checked(const Where& where, int code) {
  // With 101 pending and code 100, the report says 101.
  CheckIo();
  if (code != 0) RuntimeError(code, where.Text());
}

}  // namespace dos
