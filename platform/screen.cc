/*
 * Turns a stream of DOS output bytes into a grid of coloured cells with a 1-based cursor. Put is
 * the way in: a shown byte lands in the cell under the cursor with the current attribute, and
 * LineFeed scrolls once the cursor is on the last row. RowText and Snapshot read the grid back as
 * UTF-8.
 */
#include "platform/screen.h"

#include <algorithm>

#include "common/cp437.h"

using common::Cp437ToUtf8;

namespace dos {

void Screen::Clear() {
  for (auto& row : cells_) row.fill(Cell{' ', attr_});
  column_ = row_ = 1;
}

void Screen::SetTextColor(int color) {
  // Keeps bits 4 to 6, the background: from 0x1E, colour 7 + 128 gives 0x10 | 0x87 = 0x97.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x8F));
}

void Screen::SetBackground(int color) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
}

void Screen::MoveTo(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  column_ = column;
  row_ = row;
}

void Screen::ClearToEndOfRow() {
  auto& row = cells_[row_ - 1];
  std::fill(row.begin() + (column_ - 1), row.end(), Cell{' ', attr_});
}

void Screen::LineFeed() {
  if (row_ < kScreenRows) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(Cell{' ', attr_});
}

void Screen::Put(char c) {
  switch (c) {
    case '\r':
      column_ = 1;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\a':
      return;
  }
  cells_[row_ - 1][column_ - 1] = Cell{c, attr_};
  // Wraps at once, so column_ never rests at 81 and the next write stays inside the row.
  if (++column_ > kScreenColumns) {
    column_ = 1;
    LineFeed();
  }
}

void Screen::Put(std::string_view text) {
  for (char c : text) Put(c);
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += Cp437ToUtf8(static_cast<unsigned char>(cell.ch));
  // On a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::Snapshot(std::string_view event) const {
  std::string text = "@@ ";
  text += event;
  text += ' ' + std::to_string(column_) + ' ' + std::to_string(row_) + '\n';
  for (int row = 1; row <= kScreenRows; ++row) text += RowText(row) + '\n';
  return text;
}

}  // namespace dos
