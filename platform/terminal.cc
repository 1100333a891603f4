#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <utility>

#include "common/cp437.h"

using common::Cp437ToUtf8;

namespace dos {
namespace {

constexpr char kEsc = '\x1b';
// Colours reset, line wrapping off (so a narrow terminal cannot scroll the picture),
// terminal cleared.
constexpr std::string_view kFirstPaint = "\x1b[0m\x1b[?7l\x1b[2J";
constexpr std::string_view kRestore = "\x1b[0m\x1b[?7h";
// Unchanged cells between two changed ones on a row are sent again when there are at
// most this many: cheaper than a cursor move.
constexpr int kMaxGap = 4;

volatile std::sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

}  // namespace

std::string SgrOfAttribute(std::uint8_t attr) {
  static constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS order: blue is 1, red 4
  const int text = attr & 0x0F;
  std::string sgr = "0;";
  sgr += std::to_string((text & 8 ? 90 : 30) + kAnsiOfDos[text & 7]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiOfDos[(attr >> 4) & 7]);
  if (attr & 0x80) sgr += ";5";
  return sgr;
}

void ScreenPainter::MoveTo(int column, int row) {
  if (column == column_ && row == row_) return;
  out_ += kEsc;
  out_ += '[' + std::to_string(row) + ';' + std::to_string(column) + 'H';
  column_ = column;
  row_ = row;
}

void ScreenPainter::SetAttribute(std::uint8_t attr) {
  if (attr == attr_) return;
  out_ += kEsc;
  out_ += '[' + SgrOfAttribute(attr) + 'm';
  attr_ = attr;
}

void ScreenPainter::Draw(const Screen& screen, int column, int row) {
  const Cell& cell = screen.at(column, row);
  MoveTo(column, row);
  SetAttribute(cell.attr);
  out_ += Cp437ToUtf8(static_cast<unsigned char>(cell.ch));
  shown_[row - 1][column - 1] = cell;
  // In the last column the cursor stays or moves on, as the terminal has it: not known.
  column_ = column < columns_ ? column + 1 : 0;
}

void ScreenPainter::SetSize(int columns, int rows) {
  columns = columns <= 0 ? kScreenColumns : std::min(columns, kScreenColumns);
  rows = rows <= 0 ? kScreenRows : std::min(rows, kScreenRows);
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  painted_ = false;
}

std::string ScreenPainter::Paint(const Screen& screen) {
  if (!painted_) {
    out_ = kFirstPaint;
    column_ = row_ = 0;
    attr_ = -1;
  }
  if (columns_ < kScreenColumns || rows_ < kScreenRows) was_cut_ = true;
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      if (painted_ && screen.at(column, row) == shown_[row - 1][column - 1]) continue;
      if (painted_ && row == row_ && column_ > 0 && column > column_ && column - column_ <= kMaxGap) {
        for (int gap = column_; gap < column; ++gap) Draw(screen, gap, row);
      }
      Draw(screen, column, row);
    }
  }
  painted_ = true;
  MoveTo(std::min(screen.column(), columns_), std::min(screen.row(), rows_));
  return std::exchange(out_, {});
}

Terminal::~Terminal() {
  if (fd_ >= 0) close(fd_);
}

bool Terminal::Open() {
  if (fd_ >= 0) return true;
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // No SA_RESTART: a key wait that the resize breaks draws anew (console.cc).
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  resized = 1;  // the first drawing takes the size
  return true;
}

bool Terminal::IsStandardOutput() const {
  // /dev/tty itself reports its own device number, not the terminal's: compare
  // sessions instead. A terminal belongs to one session at most, and ours is the
  // controlling terminal of this one.
  return fd_ >= 0 && isatty(STDOUT_FILENO) == 1 && tcgetsid(STDOUT_FILENO) == getsid(0);
}

void Terminal::Show(const Screen& screen) {
  if (fd_ < 0) return;
  if (resized) {
    resized = 0;
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0) painter_.SetSize(size.ws_col, size.ws_row);
  }
  Send(painter_.Paint(screen));
}

void Terminal::Restore() const { Send(kRestore); }

void Terminal::LeaveBelow() const { Send("\x1b[" + std::to_string(painter_.rows()) + ";1H\r\n"); }

void Terminal::Send(std::string_view bytes) const {
  // A terminal that has gone away is not an error of the program: drawing just stops.
  while (fd_ >= 0 && !bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace dos
