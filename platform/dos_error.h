// DOS error numbers, the run-time error report and the program-wide pending failure.
//
// Every platform operation returns a DOS error number (0 for success) and leaves the
// decision to its caller, which picks one of three ways, as the programs need them:
//   Checked   - a failure ends the program with the run-time error report;
//   Unchecked - a failure is left pending: later unchecked operations do nothing, and
//               the next checked one ends the program with the pending number;
//   reported  - the caller looks at the number itself (nothing pending, nothing ended).
//
// Checked is the one way to do the first, in either of two forms:
//   dos::Checked({"Procedure", "write", name}, [&] { return file.Write(bytes); });
//       the operation runs only when no failure is pending (one that is ends the
//       program first), as every I/O call of a program whose I/O checking is on;
//   dos::Checked({"Procedure", "write", name}, file.Write(bytes));
//       for a number already in hand: an operation that had to run either way (a
//       pending failure is still the one reported), or a failure that the caller found
//       itself, such as a short read (kReadPastEnd).
// The location is a Where, three views that become "<procedure>, <operation> <name>"
// only for a report, so that a check costs no string on the way; a location of another
// form is passed as a string. A file object that knows its name and procedure may wrap
// Checked in a helper of its own; nothing else does.
//
// The host calls under these operations go through one table (host_calls.h), which a
// test may fill with failing ones.
#pragma once

#include <concepts>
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

// Where a checked operation ran, as the run-time error report names it: "<procedure>,
// <operation> <name>" (the name left out when empty). Views only: whatever they view
// must outlive the check.
struct Where {
  std::string_view procedure, operation, name;
  std::string Text() const;
};

template <std::invocable Op>
void Checked(const Where& where, Op op) {
  CheckIo();
  if (int code = op()) RuntimeError(code, where.Text());
}

template <std::invocable Op>
void Checked(std::string_view location, Op op) {
  CheckIo();
  if (int code = op()) RuntimeError(code, location);
}

// For a number already in hand: the pending failure if any, else code when not 0.
void Checked(const Where& where, int code);

template <std::invocable Op>
void Unchecked(const Where& where, Op op) {
  if (IoPending()) return;
  if (int code = op()) LeavePending(code, where.Text());
}

}  // namespace dos
