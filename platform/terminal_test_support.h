// For the tests of the console on a terminal.
//
// TerminalReplay: what a terminal of 80 x 25 shows after receiving the console's
// output. Understands the little that the painter sends (cursor position, SGR, clear,
// line-wrap mode, UTF-8 text) and notes the first thing it does not, so that any
// other byte reaching the terminal (an echoed key, a report written beside the
// model) shows up as a difference.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/screen.h"

struct TerminalCell {
  std::string glyph = " ";
  std::string sgr;  // the SGR parameters in force when it was written
};

class TerminalReplay {
 public:
  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }

  const TerminalCell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  int column() const { return column_; }
  int row() const { return row_; }
  const std::string& problem() const { return problem_; }

  std::string RowText(int row) const {
    std::string text;
    for (const auto& cell : cells_[row - 1]) text += cell.glyph;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  std::size_t Step(std::string_view bytes, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) return Sequence(bytes, i);
    if (b < 0x20 || b == 0x7F) return Fail("control byte " + std::to_string(b), bytes.size());
    std::size_t end = i + 1;
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    TerminalCell& cell = cells_[row_ - 1][column_ - 1];
    cell.glyph = std::string(bytes.substr(i, end - i));
    cell.sgr = sgr_;
    if (column_ < kScreenColumns) ++column_;  // line wrapping is off
    return end;
  }

  std::size_t Sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return Fail("ESC without [", bytes.size());
    std::size_t end = i + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end >= bytes.size()) return Fail("cut-off sequence", bytes.size());
    std::string parameters(bytes.substr(i + 2, end - i - 2));
    switch (bytes[end]) {
      case 'H': {
        int row = 1, column = 1;
        if (std::sscanf(parameters.c_str(), "%d;%d", &row, &column) != 2 || row < 1 || row > kScreenRows ||
            column < 1 || column > kScreenColumns)
          return Fail("cursor position " + parameters, bytes.size());
        row_ = row;
        column_ = column;
        break;
      }
      case 'J':
        if (parameters != "2") return Fail("clear " + parameters, bytes.size());
        for (auto& row : cells_) row.fill(TerminalCell{" ", sgr_});
        break;
      case 'm':
        sgr_ = parameters;
        break;
      case 'h':
      case 'l':
        if (parameters != "?7") return Fail("mode " + parameters, bytes.size());
        break;
      default:
        return Fail("sequence " + parameters + bytes[end], bytes.size());
    }
    return end + 1;
  }

  std::size_t Fail(std::string what, std::size_t end) {
    if (problem_.empty()) problem_ = std::move(what);
    return end;
  }

  std::array<std::array<TerminalCell, kScreenColumns>, kScreenRows> cells_{};
  int column_ = 1, row_ = 1;
  std::string sgr_;
  std::string problem_;
};

// A pseudo-terminal of the screen's size; false when none can be had.
inline bool OpenScreenSizedTerminal(int& master, int& slave) {
  winsize size{};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenColumns;
  return openpty(&master, &slave, nullptr, nullptr, &size) == 0;
}

// Whether two terminal settings agree in every flag and control character.
inline bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}
