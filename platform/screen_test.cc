/*
 * Pins down the cursor, scrolling and colour rules of the screen model by writing bytes to a fresh
 * Screen and reading the result back. Text is compared through RowText, which drops trailing
 * blanks, so the colours of blank cells are checked separately through at(). The tests share no
 * state; nearly all start from Cleared().
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace dos {
namespace {

Screen Cleared() {
  Screen screen;
  screen.Clear();
  return screen;
}

TEST(Screen, LineEndOnTheLastRowScrollsEveryRowUp) {
  Screen screen = Cleared();
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.Put("line " + std::to_string(row));
    if (row < kScreenRows) screen.Put("\r\n");
  }
  EXPECT_EQ(screen.RowText(1), "line 1");
  screen.SetBackground(1);
  // The scroll happens with attribute 0x17 in force, so only the new row takes it; row 24 moves up
  // with its old 0x07.
  screen.Put("\r\n");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), kScreenRows);
  EXPECT_EQ(screen.RowText(1), "line 2");
  EXPECT_EQ(screen.RowText(24), "line 25");
  EXPECT_EQ(screen.RowText(25), "");
  // The row brought in is blank in the colours of the moment.
  EXPECT_EQ(screen.at(1, 25).attr, 0x17);
  EXPECT_EQ(screen.at(80, 25).attr, 0x17);
  EXPECT_EQ(screen.at(1, 24).attr, 0x07);
}

TEST(Screen, LineFeedKeepsTheColumnAndCarriageReturnKeepsTheRow) {
  Screen screen = Cleared();
  // The line feed leaves the cursor in column 3, so "cd" lands in columns 3 and 4 of row 2.
  screen.Put("ab\ncd");
  EXPECT_EQ(screen.RowText(1), "ab");
  EXPECT_EQ(screen.RowText(2), "  cd");
  screen.Put("\rX");
  EXPECT_EQ(screen.RowText(2), "X cd");
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.row(), 2);
}

TEST(Screen, CharacterInColumn80MovesTheCursorToTheNextRowAtOnce) {
  Screen screen = Cleared();
  screen.MoveTo(79, 3);
  screen.Put("ab");
  EXPECT_EQ(screen.at(79, 3).ch, 'a');
  EXPECT_EQ(screen.at(80, 3).ch, 'b');
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 4);
  screen.Put('c');
  EXPECT_EQ(screen.RowText(4), "c");
}

TEST(Screen, CharacterInColumn80OfTheLastRowScrolls) {
  Screen screen = Cleared();
  screen.Put("top");
  screen.MoveTo(1, 25);
  // The 80th byte fills row 25 and wraps, which scrolls at once: the x's end in row 24 and row 25
  // is blank.
  screen.Put(std::string(80, 'x'));
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.RowText(1), "");  // "top" has gone
  EXPECT_EQ(screen.RowText(24), std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(25), "");
}

TEST(Screen, BackspaceMovesLeftWithoutErasingAndStopsAtColumn1) {
  Screen screen = Cleared();
  // The progress display: a percentage rewritten in place.
  screen.Put("Pass   %\b\b\b\b00");
  EXPECT_EQ(screen.RowText(1), "Pass00 %");
  EXPECT_EQ(screen.column(), 7);
  // Nine steps from column 7: six reach column 1 and the other three change nothing.
  screen.Put("\b\b\b\b\b\b\b\b\b");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.RowText(1), "Pass00 %");
}

TEST(Screen, BellShowsNothingAndOtherControlBytesAreShown) {
  Screen screen = Cleared();
  // The bell takes no cell, so three cells are filled and the cursor ends in column 4.
  screen.Put("a\ab\x01");
  EXPECT_EQ(screen.RowText(1), "ab☺");
  EXPECT_EQ(screen.column(), 4);
}

TEST(Screen, ClearToEndOfRowUsesTheCurrentColoursAndKeepsTheCursor) {
  Screen screen = Cleared();
  screen.Put("Decompressing groups...");
  screen.MoveTo(5, 1);
  screen.SetTextColor(14);
  screen.SetBackground(4);
  // Blanks columns 5 to 80, the cursor's own cell included; column 4 and row 2 keep their colours.
  screen.ClearToEndOfRow();
  EXPECT_EQ(screen.RowText(1), "Deco");
  EXPECT_EQ(screen.at(4, 1).attr, 0x07);
  EXPECT_EQ(screen.at(5, 1).attr, 0x4E);
  EXPECT_EQ(screen.at(80, 1).attr, 0x4E);
  EXPECT_EQ(screen.at(1, 2).attr, 0x07);
  EXPECT_EQ(screen.column(), 5);
  EXPECT_EQ(screen.row(), 1);
}

TEST(Screen, ClearFillsWithTheCurrentColoursAndHomesTheCursor) {
  Screen screen = Cleared();
  screen.Put("text\r\nmore");
  screen.SetBackground(1);
  screen.SetTextColor(15);
  screen.Clear();
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(screen.RowText(row), "");
    EXPECT_EQ(screen.at(80, row).attr, 0x1F);
  }
}

TEST(Screen, ColoursCombineAsTextAndBackground) {
  Screen screen;
  screen.SetTextColor(14);
  screen.SetBackground(1);
  EXPECT_EQ(screen.attr(), 0x1E);
  screen.SetTextColor(7 + 128);  // blinking keeps the background
  EXPECT_EQ(screen.attr(), 0x97);
  // 12 & 7 is 4, so 0x97 becomes 0x87 | 0x40 = 0xC7, and the blink bit survives.
  screen.SetBackground(12);  // only 0-7 are backgrounds
  EXPECT_EQ(screen.attr(), 0xC7);
}

TEST(Screen, MoveOutsideTheScreenIsIgnored) {
  Screen screen = Cleared();
  screen.MoveTo(10, 5);
  // One step beyond each edge. A pair with one bad half is dropped whole, so the good half must
  // not move the cursor either.
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    screen.MoveTo(column, row);
    EXPECT_EQ(screen.column(), 10);
    EXPECT_EQ(screen.row(), 5);
  }
  screen.MoveTo(80, 25);
  EXPECT_EQ(screen.column(), 80);
  EXPECT_EQ(screen.row(), 25);
}

TEST(Screen, SnapshotIsHeaderAnd25RowsWithoutTrailingBlanks) {
  Screen screen = Cleared();
  // The blank after "x" is trimmed from the row but still moves the cursor, hence column 5 in the
  // header.
  screen.Put("Chorix \xE1\xE4\xE2\xE0  \r\n\r\n  x ");
  std::string expected = "@@ key 5 3\nChorix ßΣΓα\n\n  x\n";
  // The literal covers rows 1 to 3; the other 22 are bare line ends.
  for (int row = 4; row <= kScreenRows; ++row) expected += "\n";
  EXPECT_EQ(screen.Snapshot("key"), expected);
}

}  // namespace
}  // namespace dos
