#include "tools/utf8_to_cp437.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/test_util.h"

namespace tools {
namespace {

// libzip decodes a code page 437 member name to UTF-8 with its own table; converting
// that back must give every byte from 80h to FFh again.
TEST(Utf8ToCp437, InvertsTheCodePageAsLibzipDecodesIt) {
  testutil::TempDir dir;
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  testutil::WriteZip(dir / "cp437.zip", {{high, "x"}});
  int error = 0;
  zip_t* archive = zip_open((dir / "cp437.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  const char* utf8 = zip_get_name(archive, 0, ZIP_FL_ENC_STRICT);
  ASSERT_NE(utf8, nullptr);
  std::string decoded = utf8;
  zip_close(archive);
  ASSERT_NE(decoded, high) << "libzip did not decode the name";
  EXPECT_EQ(Utf8ToCp437(decoded), high);
}

TEST(Utf8ToCp437, KeepsBytesThatAreNotValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xC3\x9F", "\xE1"},                // sharp s
      {"\xE2\x96\xA0", "\xFE"},            // black square
      {"\xC3", "\xC3"},                    // cut short
      {"\xC3(", "\xC3("},                  // continuation missing
      {"\xC0\xAF", "\xC0\xAF"},            // overlong '/'
      {"\xE0\x80\xAF", "\xE0\x80\xAF"},    // overlong '/'
      {"\xED\xA0\x80", "\xED\xA0\x80"},    // surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond 10FFFFh
      {"\xF0\x9F\x8E\xB8!", "_!"},          // valid, not in the code page
      {"\x80\xBF", "\x80\xBF"},            // lone continuation bytes
  };
  for (const auto& [utf8, cp437] : cases) EXPECT_EQ(Utf8ToCp437(utf8), cp437) << utf8;
}

}  // namespace
}  // namespace tools
