// The screen model: 80 x 25 cells of a CP437 byte and a colour attribute, and a cursor.
// Pure data and DOS semantics; console.cc draws it and logs it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/cp437.h"

namespace dos {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  char ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  void Clear();  // blanks in the current attribute, cursor to 1,1
  void SetTextColor(int color);   // 0-15, plus 128 for blinking; the background stays
  void SetBackground(int color);  // 0-7; the text colour stays
  std::uint8_t attr() const { return attr_; }
  void MoveTo(int column, int row);  // ignored when outside the screen
  int column() const { return column_; }
  int row() const { return row_; }
  void ClearToEndOfRow();
  void Put(char c);  // one byte with the control meanings of console::Write
  void Put(std::string_view text);

  const Cell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  // A row as UTF-8 with trailing blanks removed.
  std::string RowText(int row) const;
  // "@@ <event> <column> <row>" and the 25 rows, each line ended by LF.
  std::string Snapshot(std::string_view event) const;

 private:
  void LineFeed();
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  std::uint8_t attr_ = 0x07;
  int column_ = 1, row_ = 1;
};

}  // namespace dos
