// Member names stored as UTF-8 become code page 437, the character set of DOS names.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// Each UTF-8 character that code page 437 has becomes its byte; a character it lacks
// becomes '_'; a byte that does not start a valid UTF-8 sequence is kept as it is.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace tools
