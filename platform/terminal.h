// Drawing the screen model on the controlling terminal: at the terminal's top left, by
// absolute cursor positioning, CP437 as UTF-8, colours as ANSI SGR, on the normal
// screen (no alternate screen), so what the program showed stays after it ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace dos {

// The bytes that bring a terminal from the model state painted last to the current
// one. The first call clears the terminal and paints every cell; later calls send
// only the cells that changed, so frequent small writes stay cheap. The terminal
// cursor is always left at the model's cursor.
//
// On a terminal smaller than 80 x 25 only the cells that fit are sent (the model is
// cut at the terminal's right and bottom edges, never wrapped or piled into its last
// column or row), and the cursor goes where it would be, held inside the terminal.
class ScreenPainter {
 public:
  std::string Paint(const Screen& screen);
  // The terminal's size; a new one makes the next paint start afresh. 0 (unknown) or
  // more than the model counts as the model's size.
  void SetSize(int columns, int rows);
  // Whether a paint has been cut by a terminal too small for the model.
  bool was_cut() const { return was_cut_; }
  int rows() const { return rows_; }

 private:
  void MoveTo(int column, int row);
  void SetAttribute(std::uint8_t attr);
  void Draw(const Screen& screen, int column, int row);

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> shown_{};
  bool painted_ = false;
  int column_ = 0, row_ = 0;  // where the terminal cursor is; 0 when not known
  int attr_ = -1;             // the terminal's colours; -1 when not known
  int columns_ = kScreenColumns, rows_ = kScreenRows;  // what of the model fits
  bool was_cut_ = false;
  std::string out_;
};

// The SGR parameters of a DOS attribute (text colour in the low nibble, background in
// bits 4-6, blinking in bit 7), as in "0;37;40" for light grey on black.
std::string SgrOfAttribute(std::uint8_t attr);

// The controlling terminal (/dev/tty), when the program has one.
class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Open();  // false when there is no controlling terminal
  bool is_open() const { return fd_ >= 0; }
  // Whether standard output is this same terminal (a redirected one is not).
  bool IsStandardOutput() const;
  // Draws what changed, at once; after a resize (SIGWINCH) everything, in the new size.
  void Show(const Screen& screen);
  bool was_cut() const { return painter_.was_cut(); }
  // Puts the cursor on a fresh line below what a cut drawing shows, for a message.
  void LeaveBelow() const;
  // Colours back to the terminal's own and line wrapping on again; the text and the
  // cursor stay where the program left them. Safe inside a signal handler.
  void Restore() const;

 private:
  void Send(std::string_view bytes) const;
  int fd_ = -1;
  ScreenPainter painter_;
};

}  // namespace dos
