// SHA-256 (FIPS 180-4), for the digests of exported texts: small enough to keep in the
// tree rather than depend on a crypto library for one hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace chorixdb {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is used up.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;  // bytes so far
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace chorixdb
