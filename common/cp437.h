// Code page 437, the character set of the screen, the stored texts and DOS names.
#pragma once

#include <optional>
#include <string_view>

namespace common {

// UTF-8 for one byte as the screen shows it: box characters, accented letters,
// ß Σ Γ α ■ ..., and the control bytes as their glyphs (00h as a blank), so that no
// byte ever turns into a line break in a log or on the terminal.
std::string_view Cp437ToUtf8(unsigned char byte);

// The byte of a Unicode code point: itself below 80h, else the byte from 80h to FFh
// that shows it; none when the code page lacks it.
std::optional<char> Cp437FromCodePoint(char32_t code);

}  // namespace common
