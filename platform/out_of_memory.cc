#include "platform/out_of_memory.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "platform/dos_error.h"

namespace dos {

namespace {

// Small enough to come from the heap (glibc maps blocks from 128 KiB on), where it is
// given back to the allocator itself: what the report needs then takes no new address
// space. Never touched, so it costs little resident memory.
constexpr std::size_t kReserveSize = 64 << 10;

std::unique_ptr<char[]> reserve;
const char* where = "";

[[noreturn]] void HeapExhausted() {
  if (!reserve) {
    // The reserve could not be had at the start, or the report itself ran out: the
    // report alone, written without allocating.
    const std::string_view parts[] = {"Runtime error 203 at ", where, ".\r\n"};
    for (std::string_view part : parts) {
      [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, part.data(), part.size());
    }
    std::_Exit(kHeapExhausted);
  }
  reserve.reset();
  RuntimeError(kHeapExhausted, where);
}

}  // namespace

HeapExhaustedEnd::HeapExhaustedEnd(const char* location) {
  where = location;
  std::set_new_handler(HeapExhausted);
  reserve = std::make_unique_for_overwrite<char[]>(kReserveSize);
}

}  // namespace dos
