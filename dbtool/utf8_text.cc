/*
 * Turns stored CP437 bytes into UTF-8 one byte at a time, and quotes UTF-8 text for JSON. The
 * conversions differ in their treatment of control bytes: names show them as glyphs, texts keep
 * tabs and line ends, and file names replace them. JsonString expects UTF-8, so stored bytes go
 * through one of the conversions first.
 */
#include "dbtool/utf8_text.h"

#include <cstdio>

#include "common/cp437.h"
#include "common/utf8.h"

using common::Cp437ToUtf8;
using common::DecodeUtf8;

namespace chorixdb {

std::string NameUtf8(std::string_view cp437) {
  std::string utf8;
  AppendNameUtf8(utf8, cp437);
  return utf8;
}

void AppendNameUtf8(std::string& utf8, std::string_view cp437) {
  for (unsigned char c : cp437) {
    if (c >= 0x20 && c < 0x7F)
      utf8 += static_cast<char>(c);
    else
      utf8 += Cp437ToUtf8(c);
  }
}

std::string TextUtf8(std::string_view cp437) {
  std::string utf8;
  // Leaves an eighth more room for glyphs that take several bytes, so 800 bytes reserve 900; a
  // text that needs more just makes the string grow.
  utf8.reserve(cp437.size() + cp437.size() / 8);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp437[i]);
    // The bound is tested first, so a CR as the last byte is not looked past and stays.
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (c == '\t' || c == '\r' || c == '\n')
      utf8 += static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7F)
      utf8 += static_cast<char>(c);
    else
      utf8 += Cp437ToUtf8(c);
  }
  return utf8;
}

std::string TextFileUtf8(std::string_view cp437) {
  std::string utf8 = TextUtf8(cp437);
  if (!utf8.empty() && utf8.back() != '\n') utf8 += '\n';
  return utf8;
}

std::string JsonString(std::string_view utf8) {
  std::string json = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // The escape takes 6 characters and the closing zero, 7 of the 8 bytes, as c is at most
          // 0x7F here.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          json += escaped;
        } else if (c < 0x80) {
          json += static_cast<char>(c);
        } else if (std::size_t length = 0; DecodeUtf8(utf8.substr(i), length)) {
          json += utf8.substr(i, length);
          // The loop's ++i takes the last step: a two-byte ß adds 1 here.
          i += length - 1;
        } else {
          // A host name need not be UTF-8; a JSON reader must still take the line.
          json += "\\uFFFD";
        }
    }
  }
  json += '"';
  return json;
}

std::string SafeFileName(long long record, std::string_view cp437_title, std::string_view extension) {
  char number[32];
  std::snprintf(number, sizeof number, "%04lld", record);
  std::string name = number;
  if (!cp437_title.empty()) name += ' ';
  for (unsigned char c : cp437_title) {
    // A slash left in would split the name into folders.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
      name += '_';
    else
      name += Cp437ToUtf8(c);
  }
  name += extension;
  return name;
}

}  // namespace chorixdb
