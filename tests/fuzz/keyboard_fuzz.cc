// The key reader on arbitrary byte streams (escape sequences, cut-off sequences, UTF-8):
// every key takes at least one byte (a cursor or function key's 0 and scan code take
// three at least), so the stream is used up after as many keys as it has bytes and
// every key after that is Escape; a waiting second code is a scan code; and a stream
// of plain ASCII without Escape reads byte for byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keyboard.h"
#include "tests/fuzz/fuzz_support.h"

namespace keyboard = dos::keyboard;

namespace {

char PlainKey(unsigned char b) {
  if (b == '\n') return '\r';
  if (b == 0x7F) return '\b';
  return static_cast<char>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("keyboard_fuzz", 0);
  fuzz::Require(fd >= 0, "memfd_create");
  fuzz::Require(write(fd, data, size) == static_cast<ssize_t>(size), "write to the memory file");
  lseek(fd, 0, SEEK_SET);

  keyboard::Keyboard keys(fd);
  std::string read;
  auto read_key = [&] {
    bool second = keys.SecondCodeWaiting();
    char key = keys.ReadKey();
    if (second) fuzz::Require(key != 0, "a second code is a scan code");
    read += key;
  };
  for (std::size_t i = 0; i < size; ++i) read_key();
  if (keys.SecondCodeWaiting()) read_key();
  for (int i = 0; i < 4; ++i) {
    fuzz::Require(!keys.SecondCodeWaiting() && keys.ReadKey() == keyboard::kEscape,
                  "every key after the end of the input is Escape");
  }
  close(fd);

  bool plain = true;
  std::string expected;
  for (std::size_t i = 0; i < size && plain; ++i) {
    plain = data[i] < 0x80 && data[i] != keyboard::kEscape;
    expected += PlainKey(data[i]);
  }
  if (plain) fuzz::Require(read == expected, "plain ASCII without Escape reads byte for byte");
  return 0;
}
