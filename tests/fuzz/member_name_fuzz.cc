// The member-name mapping of the unpacker on arbitrary stored names, code page 437 or
// UTF-8: the result is always one safe flat name (no path, no special or control
// character, not hidden, never "." or ".."), and only a name whose last component is
// empty, "." or ".." gets none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/member_name.h"

namespace {

std::string_view LastComponentOf(std::string_view stored) {
  std::size_t cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

bool IsSafeCharacter(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && std::string_view(" <>|\"*?:/\\").find(c) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  std::string_view stored = fuzz::AsText({data + 1, size - 1});
  const std::optional<std::string> name = tools::SafeMemberName(stored, utf8);
  std::string_view last = LastComponentOf(stored);
  const bool nameless = last.empty() || last == "." || last == "..";
  fuzz::Require(name.has_value() != nameless, "a name exactly when the last component is one");
  if (!name) return 0;
  fuzz::Require(!name->empty() && name->front() != '.', "a name is never empty or hidden");
  for (char c : *name) fuzz::Require(IsSafeCharacter(c), "a name holds no separator, special or control character");
  fuzz::Require(name->size() <= last.size(), "a name is never longer than the stored last component");
  return 0;
}
