#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "tests/terminal_support.h"

using testutil::TerminalReplay;

namespace dos {
namespace {

// The terminal shows exactly the model: every glyph in its colours, and the cursor.
void ExpectShows(const TerminalReplay& terminal, const Screen& screen) {
  static const auto sgr_of = [] {
    std::array<std::string, 256> sgr;
    for (int attr = 0; attr < 256; ++attr) sgr[attr] = SgrOfAttribute(static_cast<std::uint8_t>(attr));
    return sgr;
  }();
  ASSERT_EQ(terminal.problem(), "");
  for (int row = 1; row <= kScreenRows; ++row) {
    ASSERT_EQ(terminal.RowText(row), screen.RowText(row)) << "row " << row;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::string& expected = sgr_of[screen.at(column, row).attr];
      if (terminal.at(column, row).sgr != expected) {
        FAIL() << "column " << column << ", row " << row << ": colours " << terminal.at(column, row).sgr
               << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(terminal.column(), screen.column());
  EXPECT_EQ(terminal.row(), screen.row());
}

TEST(SgrOfAttribute, MapsDosColoursToAnsi) {
  const std::pair<int, std::string_view> cases[] = {
      {0x07, "0;37;40"},  // light grey on black
      {0x1E, "0;93;44"},  // yellow on blue
      {0x4F, "0;97;41"},  // white on red
      {0x26, "0;33;42"},  // brown on green
      {0x53, "0;36;45"},  // cyan on magenta
      {0x78, "0;90;47"},  // dark grey on light grey
      {0x8C, "0;91;40;5"},  // blinking light red
  };
  for (auto [attr, sgr] : cases) EXPECT_EQ(SgrOfAttribute(static_cast<std::uint8_t>(attr)), sgr) << attr;
}

TEST(ScreenPainter, FirstPaintClearsTheTerminalAndShowsTheWholeScreen) {
  Screen screen;
  screen.Clear();
  screen.Put("Chorix \xE1\xE4\xE2\xE0 \xC9\xCD\xBB\r\n");
  screen.SetTextColor(14);
  screen.SetBackground(1);
  screen.Put("in colour");
  ScreenPainter painter;
  std::string bytes = painter.Paint(screen);
  EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);  // the normal screen, not the alternate one
  TerminalReplay terminal;
  // Whatever the terminal showed before is painted over.
  terminal.Feed("\x1b[3;5Hold text");
  terminal.Feed(bytes);
  ExpectShows(terminal, screen);
  EXPECT_EQ(terminal.RowText(1), "Chorix ßΣΓα ╔═╗");
}

TEST(ScreenPainter, LaterPaintsSendOnlyWhatChanged) {
  Screen screen;
  screen.Clear();
  ScreenPainter painter;
  TerminalReplay terminal;
  terminal.Feed(painter.Paint(screen));
  EXPECT_EQ(painter.Paint(screen), "");
  screen.MoveTo(39, 12);
  screen.Put("\b\b\b100%");  // the progress display
  std::string bytes = painter.Paint(screen);
  EXPECT_LT(bytes.size(), 20u) << bytes;
  terminal.Feed(bytes);
  ExpectShows(terminal, screen);
  screen.MoveTo(1, 1);
  terminal.Feed(painter.Paint(screen));
  ExpectShows(terminal, screen);
}

// A terminal smaller than the model gets what fits, cut at its right and bottom edges
// (a cell or cursor position outside it would pile up in its last column or row);
// a new size repaints everything in that size.
TEST(ScreenPainter, ASmallTerminalGetsWhatFitsAndANewSizeRepaintsAll) {
  Screen screen;
  screen.Clear();
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.MoveTo(1, row);
    for (int column = 1; column <= kScreenColumns; ++column) screen.Put(static_cast<char>('A' + (row + column) % 26));
  }
  screen.MoveTo(70, 20);  // outside the small terminal
  ScreenPainter painter;
  EXPECT_FALSE(painter.was_cut());
  painter.SetSize(40, 10);
  TerminalReplay small(40, 10);
  small.Feed(painter.Paint(screen));
  ASSERT_EQ(small.problem(), "");
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(small.RowText(row), screen.RowText(row).substr(0, 40)) << row;
  EXPECT_EQ(small.column(), 40);
  EXPECT_EQ(small.row(), 10);
  EXPECT_TRUE(painter.was_cut());

  screen.MoveTo(45, 3);
  screen.Put("changed beyond the edge");
  small.Feed(painter.Paint(screen));
  EXPECT_EQ(small.problem(), "");

  painter.SetSize(120, 50);  // larger than the model: the model's size
  TerminalReplay large;
  large.Feed(painter.Paint(screen));
  ExpectShows(large, screen);
  EXPECT_TRUE(painter.was_cut()) << "it stays known that part was not shown";
}

// Writes, scrolls, colour changes and clears in a random mix: after every paint the
// terminal must agree with the model.
TEST(ScreenPainter, TerminalFollowsTheModelThroughManyChanges) {
  std::mt19937 random(1996);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  Screen screen;
  screen.Clear();
  ScreenPainter painter;
  TerminalReplay terminal;
  terminal.Feed(painter.Paint(screen));
  for (int step = 0; step < 600; ++step) {
    switch (pick(0, 9)) {
      case 0:
        screen.MoveTo(pick(1, kScreenColumns), pick(1, kScreenRows));
        break;
      case 1:
        screen.SetTextColor(pick(0, 15) | (pick(0, 5) == 0 ? 128 : 0));
        break;
      case 2:
        screen.SetBackground(pick(0, 7));
        break;
      case 3:
        screen.ClearToEndOfRow();
        break;
      case 4:
        if (pick(0, 9) == 0) screen.Clear();
        break;
      case 5:
        screen.Put("\r\n");
        break;
      case 6:
        screen.Put("\b\b\b" + std::to_string(pick(0, 100)) + "%");
        break;
      default: {
        std::string text;
        for (int n = pick(1, 120); n > 0; --n) {
          text += static_cast<char>(pick(0, 9) == 0 ? pick(0x80, 0xFF) : pick(' ', '~'));
        }
        screen.Put(text);
      }
    }
    terminal.Feed(painter.Paint(screen));
    ExpectShows(terminal, screen);
    if (HasFatalFailure()) FAIL() << "after step " << step;
  }
}

}  // namespace
}  // namespace dos
