/*
 * Holds the process-wide end handlers, report sink and end hook, and ends the process in a fixed
 * order: hook, handlers, stdio flush, exit.
 */
#include "platform/program_end.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace dos {
namespace {

std::vector<EndHandler>& Handlers() {
  // Built on first use, so a handler registered during another file's static initialization still
  // finds a constructed list.
  static std::vector<EndHandler> handlers;
  return handlers;
}
ReportSink report_sink = nullptr;
EndHook end_hook = nullptr;

}  // namespace

void OnProgramEnd(EndHandler handler) { Handlers().push_back(handler); }
void SetReportSink(ReportSink sink) { report_sink = sink; }
ReportSink CurrentReportSink() { return report_sink; }

void RunEndHandlers() {
  static bool ending = false;
  if (ending) return;  // a handler that fails must not run the handlers again
  ending = true;
  auto& handlers = Handlers();
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
}

void SetEndHook(EndHook hook) { end_hook = hook; }

void EndProgram(int code) {
  if (end_hook != nullptr) end_hook(code);
  RunEndHandlers();
  std::fflush(nullptr);
  // Skips static destructors and atexit functions, and need not flush stdio, hence the fflush
  // before it.
  std::_Exit(code);
}

}  // namespace dos
