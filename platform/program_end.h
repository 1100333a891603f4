// The one way out of a program: handlers registered here (the console's screen log
// and terminal restore) run, then the process exits with the status decided.
#pragma once

#include <string_view>

namespace dos {

using EndHandler = void (*)();
void OnProgramEnd(EndHandler handler);

// Shows a run-time error report where the user sees it. Returns true when it was shown
// on the controlling terminal, so standard output (that same terminal) is not written
// twice. Installed by the console; without one the report goes to standard output only.
using ReportSink = bool (*)(std::string_view report);
void SetReportSink(ReportSink sink);
ReportSink CurrentReportSink();

// Runs the end handlers once (last registered first); later calls do nothing.
void RunEndHandlers();

// Runs the end handlers and exits with code.
[[noreturn]] void EndProgram(int code);

// For harnesses that run the programs' code inside one long-lived process (the fuzz
// targets): EndProgram calls the hook instead of ending, and the hook must not return
// (it throws or jumps back into the harness). The programs never set one.
using EndHook = void (*)(int code);
void SetEndHook(EndHook hook);

}  // namespace dos
