// Stored CP437 bytes as UTF-8 for the terminal, for JSON and for file names.
#pragma once

#include <string>
#include <string_view>

namespace chorixdb {

// A name as the screen shows it: every byte its CP437 glyph (control bytes too).
std::string NameUtf8(std::string_view cp437);
// The same, appended to utf8.
void AppendNameUtf8(std::string& utf8, std::string_view cp437);

// A song text for a Linux reader: CR LF becomes LF; tab, a lone CR or LF stay; every
// other byte becomes its CP437 glyph.
std::string TextUtf8(std::string_view cp437);
// TextUtf8 as a text file holds it: ended by a newline, unless it is empty or ends with
// one already.
std::string TextFileUtf8(std::string_view cp437);

// A JSON string literal, quotes included, of UTF-8 text: '"', '\' and every control
// character escaped, every byte that is no part of a UTF-8 sequence as U+FFFD.
std::string JsonString(std::string_view utf8);

// A file name for a title: "<record, 4 digits or more> <title><extension>" with the
// title in UTF-8, every control character, '/' and '\' as '_'. The record number in
// front makes names of one partition distinct and never lets one begin with '.'.
std::string SafeFileName(long long record, std::string_view cp437_title, std::string_view extension = ".txt");

}  // namespace chorixdb
