/*
 * Keeps the descriptor, line and status in globals, filled before the handler is installed, so
 * that reporting needs no allocation.
 */
#include "tools/memory_exhausted.h"

#include <unistd.h>

#include <iostream>
#include <new>

#include "tools/temp_file.h"

namespace tools {
namespace {

int report_fd = STDOUT_FILENO;
std::string_view report;
int exit_status = 2;

[[noreturn]] void MemoryExhausted() {
  std::cout.flush();
  [[maybe_unused]] const ssize_t n = write(report_fd, report.data(), report.size());
  RemoveTempFileNow();
  _exit(exit_status);
}

}  // namespace

void EndOnMemoryExhausted(int fd, std::string_view line, int status) {
  report_fd = fd;
  // Only a view is kept: the characters must stay valid until the program ends.
  report = line;
  exit_status = status;
  std::set_new_handler(MemoryExhausted);
}

}  // namespace tools
