// Both capitalisation rules on arbitrary names. The result depends only on the name's
// bytes (never on what the string holds past its length), only the outer blanks go,
// the case of a letter in the name does not matter, and a second application changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fix_case.h"
#include "common/letter_case.h"
#include "common/short_string.h"
#include "tests/fuzz/fuzz_support.h"

using common::FixCase;
using common::FixCaseBasic;
using common::LowCase;
using common::String255;
using common::UpCase;

namespace {

// The name in a string whose bytes past the name are all filler.
String255 WithFiller(std::string_view name, char filler) {
  String255 s(std::string(255, filler));
  s.Truncate(0);
  s.Append(name);
  return s;
}

std::string Apply(void (*rule)(String255&), std::string_view name, char filler) {
  String255 s = WithFiller(name, filler);
  rule(s);
  return s.str();
}

std::string_view WithoutOuterBlanks(std::string_view name) {
  std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCase(c);
  return out;
}

// Every letter a to z and A to Z in the other case.
std::string SwappedCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'a' && c <= 'z' ? UpCase(c) : LowCase(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the rule; the rest, cut as a stored name is, is the name.
  void (*rule)(String255&) = data[0] & 1 ? FixCase : FixCaseBasic;
  const std::string name(String255(fuzz::AsText({data + 1, size - 1})).view());

  const std::string result = Apply(rule, name, 'x');
  for (char filler : {'\0', ' ', 'I', '.', '\xFF'})
    fuzz::Require(Apply(rule, name, filler) == result, "the result depends only on the name's bytes");
  fuzz::Require(Upper(result) == Upper(WithoutOuterBlanks(name)), "only the case and the outer blanks change");
  fuzz::Require(Apply(rule, SwappedCase(name), 'x') == result, "the case of the letters in the name does not matter");
  fuzz::Require(Apply(rule, result, 'x') == result, "a second application changes nothing");
  return 0;
}
