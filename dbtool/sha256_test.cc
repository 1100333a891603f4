#include "dbtool/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace chorixdb {
namespace {

// The test vectors of FIPS 180-2 (appendix B) and the empty message; the 55- and
// 56-byte messages fall on both sides of the padding's block boundary.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string message, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  Sha256 pieces;
  for (std::size_t at = 0; at < message.size(); at += 37) pieces.Update(std::string_view(message).substr(at, 37));
  EXPECT_EQ(pieces.HexDigest(), Sha256Hex(message));
}

}  // namespace
}  // namespace chorixdb
