// Letter case of this system: only the ASCII letters change; digits, punctuation and
// every byte from 80h on (the accented letters of code page 437) stay as they are.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace common {

inline char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline void UpCaseAll(std::span<char> text) {
  for (char& c : text) c = UpCase(c);
}

// An upper-cased copy: the key under which names that differ only in case are one.
inline std::string UpCased(std::string_view text) {
  std::string copy(text);
  UpCaseAll(copy);
  return copy;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}

}  // namespace common
