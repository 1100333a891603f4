// The 80x25 text console: all output goes to the screen model (screen.h), which is
// drawn on the controlling terminal; keys come from standard input. Columns and rows
// count from 1. Text is code page 437.
#pragma once

#include <string_view>

namespace dos::console {

// Sets up the model (cleared, light grey on black, cursor at 1,1), the terminal when
// there is one, the key reader and the screen log (CHORIX_SCREEN_LOG: a file, or "-"
// for standard error), and registers the end handler that logs the "exit" snapshot,
// restores the terminal and, when the terminal was ever smaller than 80x25, says so on
// standard error (it also runs on a return from main). While a terminal is in use,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT restore it before they end the program. A
// run-time error report lands in the model at the cursor when standard output is the
// controlling terminal.
void Init();

// In the current colours; cursor to column 1, row 1. The screen that goes is logged
// first (a "clear" snapshot) unless the log has it already.
void ClearScreen();
void TextColor(int color);
void TextBackground(int color);
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void ClrEol();  // from the cursor to the end of its row, in the current colours

// Writing is subject to the program-wide I/O check (dos::CheckIo): a pending failure
// ends the program instead. CR goes to column 1, LF one row down (scrolling on row
// 25), BS one column left without erasing, BEL does nothing; other bytes are shown.
void Write(std::string_view text);
void Write(char c);
void WriteLn(std::string_view text = {});  // text, then CR LF

// One key without echo; a cursor or function key reads as 0, then its scan code on the
// next call. Logs a "key" snapshot first, unless that second code is already waiting.
char ReadKey();

}  // namespace dos::console
