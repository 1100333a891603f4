#include "platform/screen.h"

#include <algorithm>

namespace {

// Code page 437 as the screen shows it: the control bytes appear as their glyphs (00h
// as a blank), so no cell ever turns into a line break in a log or on the terminal.
constexpr std::string_view kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 0x
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 1x
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 2x
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 3x
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 4x
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 5x
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 6x
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 7x
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 8x
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 9x
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // Ax
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // Bx
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // Cx
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // Dx
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // Ex
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // Fx
};

}  // namespace

std::string_view Cp437ToUtf8(unsigned char byte) { return kCp437[byte]; }

void Screen::Clear() {
  for (auto& row : cells_) row.fill(Cell{' ', attr_});
  column_ = row_ = 1;
}

void Screen::SetTextColor(int color) {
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
