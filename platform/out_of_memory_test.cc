#include "platform/out_of_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/program_end.h"

namespace dos {
namespace {

bool ReportOnStderr(std::string_view report) {
  std::fwrite(report.data(), 1, report.size(), stderr);
  return true;
}

// An end handler that needs memory of its own.
void SayEnded() {
  const std::string said(200, '.');
  std::fprintf(stderr, "ended %zu\n", said.size());
}

// Takes the address space to a little above what the process holds and uses up the
// heap with malloc, which fails without calling the new handler, down to its smallest
// blocks; then C++ allocations of the smallest size are kept until one fails.
[[noreturn]] void RunOutOfMemory() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (8 << 20)), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  // Each block is kept, through a volatile, so that no allocation is optimised away.
  [[maybe_unused]] static char* volatile kept;
  for (std::size_t size = 32 << 10; size >= 16; size /= 2)
    while (void* block = std::malloc(size)) kept = static_cast<char*>(block);
  for (;;) kept = std::make_unique<char[]>(16).release();
}

// With the heap used up, the report and the end handlers still run, on the reserve the
// handler gives back.
TEST(OutOfMemoryDeathTest, AFailedAllocationEndsWithRunTimeError203AfterTheEndHandlers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const dos::HeapExhaustedEnd end("Test, allocate");
        dos::SetReportSink(ReportOnStderr);
        dos::OnProgramEnd(SayEnded);
        RunOutOfMemory();
      },
      testing::ExitedWithCode(203), "^Runtime error 203 at Test, allocate\\.\r\nended 200\n$");
}

}  // namespace
}  // namespace dos
