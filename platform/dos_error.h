// DOS error numbers, the run-time error report and the program-wide pending failure.
//
// Every platform operation returns a DOS error number (0 for success) and leaves the
// decision to its caller, which picks one of three ways, as the programs need them:
//   Checked   - a failure ends the program with the run-time error report;
//   Unchecked - a failure is left pending: later unchecked operations do nothing, and
//               the next checked one ends the program with the pending number;
//   reported  - the caller looks at the number itself (nothing pending, nothing ended).
#pragma once

#include <string>
#include <string_view>

namespace dos {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kNoMoreFiles = 18;
constexpr int kReadPastEnd = 100;
constexpr int kWriteFailed = 101;
constexpr int kHeapExhausted = 203;

// The DOS number for a failed host call. parent_missing tells ENOENT apart: 3 when a
// directory on the way is missing, 2 when only the last component is.
int ErrorFromErrno(int err, bool parent_missing = false);

// NNN: the error number as the report writes it, three digits.
std::string ErrorNumberText(int code);

// Writes "Runtime error NNN at <location>." CR LF to standard output and ends the
// program with exit code NNN. The location names the operation and the DOS name.
[[noreturn]] void RuntimeError(int code, std::string_view location);

// The run-time error that is ending the program (code 0 while none is), for an end
// handler that names it elsewhere too.
struct EndingError {
  int code = 0;
  std::string location;
};
const EndingError& EndingRuntimeError();

bool IoPending();
void LeavePending(int code, std::string location);
// Ends the program with the pending failure, if there is one.
void CheckIo();
// Drops the pending failure: for a harness that goes on after the program has ended
// (see SetEndHook), so that one run's failure does not end the next.
void ForgetPending();

// location is built only when needed: pass a callable or a string.
template <class Op>
void Checked(std::string_view location, Op op) {
  CheckIo();
  if (int code = op()) RuntimeError(code, location);
}

template <class Op>
void Unchecked(std::string_view location, Op op) {
  if (IoPending()) return;
  if (int code = op()) LeavePending(code, std::string(location));
}

// "<operation> <DOS name>", the usual second half of a location.
std::string Where(std::string_view procedure, std::string_view operation, std::string_view name);

}  // namespace dos
