/*
 * Splits a command tail into words and an output file in one pass from left to right. The helpers
 * share the index at by reference, each leaving it on the first character it did not take. The
 * first unsupported construct ends the pass with a message, and command then keeps what was read
 * before it.
 */
#include "tools/command_tail.h"

#include <cstddef>

#include "common/letter_case.h"

using common::UpCase;

namespace tools {
namespace {

// Blanks, tabs and the other control characters separate words, as in a DOS tail.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsSpecial(char c) { return c == '>' || c == '<' || c == '|'; }

void SkipSeparators(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsSeparator(text[at])) ++at;
}

std::string ReadWord(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && !IsSeparator(text[at]) && !IsSpecial(text[at])) ++at;
  return std::string(text.substr(start, at - start));
}

}  // namespace

std::string ParseCommandTail(std::string_view tail, DosCommand& command) {
  command = {};
  std::size_t at = 0;
  SkipSeparators(tail, at);
  // The length is tested before any indexing. "/c dir" passes, "/Cdir" does not.
  if (tail.size() < at + 2 || tail[at] != '/' || UpCase(tail[at + 1]) != 'C' ||
      (tail.size() > at + 2 && !IsSeparator(tail[at + 2])))
    return "only the form /C COMMAND is supported";
  at += 2;
  bool redirected = false;
  for (;;) {
    SkipSeparators(tail, at);
    if (at == tail.size()) break;
    char c = tail[at];
    if (c == '|') return "pipes are not supported";
    if (c == '<') return "input redirection is not supported";
    if (c == '>') {
      if (redirected) return "only one output redirection is supported";
      if (++at < tail.size() && tail[at] == '>') return "appending redirection (>>) is not supported";
      SkipSeparators(tail, at);
      command.output = ReadWord(tail, at);
      if (command.output.empty()) return "file name missing after >";
      redirected = true;
      continue;
    }
    // Neither a separator nor a special character is at this position, so the word is never empty
    // and the loop advances: "a>b c" gives words a and c, output b.
    command.words.push_back(ReadWord(tail, at));
  }
  if (command.words.empty()) return "no command after /C";
  return "";
}

}  // namespace tools
