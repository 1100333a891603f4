// The file name under which an archive member is extracted: never a path, never a
// character that a command line or a DOS name treats specially, never a hidden file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tools {

// stored is the member's name as the archive holds it; utf8 tells that it is UTF-8
// (general-purpose bit 11) rather than code page 437. Everything up to the last '/' or
// '\' is dropped; characters below 20h, the blank and < > | " * ? : become '_', and so
// does a leading '.'. No name (nullopt) for "", "." and "..", such as a directory entry.
std::optional<std::string> SafeMemberName(std::string_view stored, bool utf8);

}  // namespace tools
