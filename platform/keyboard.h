// DOS keys from a file descriptor (standard input for the programs): a terminal in raw
// mode, or the bytes of a pipe or file. Terminal escape sequences are decoded the same
// way from both.
//
//   Enter (CR, and LF too)   0Dh          Backspace (7Fh or 08h)   08h
//   cursor and function keys 0, then the DOS scan code on the next read
//   Escape                   1Bh: an ESC that does not start a sequence (followed by
//                            another byte, by the end of the input, or on a terminal by
//                            nothing within 50 ms)
//
// A complete ESC [ ... or ESC O x sequence that names no key (a report of the terminal,
// a mouse event) reads as one Escape; a cut-off one reads as Escape followed by its
// bytes as ordinary keys. Modifiers (Shift, Ctrl, Alt in ESC [ 1 ; 5 A) are ignored:
// the key reads as without them. When the input is used up (or the terminal has gone
// away) every further key reads as Escape, so a program never waits forever.
// While the program holds interrupts (interrupts.h), a key wait that a held signal
// breaks, or that starts after one, reads as Escape at once.
//
// A character that a terminal sends as a UTF-8 sequence is one key (KeyOfUtf8): its
// code page 437 byte, or '?' when the code page lacks it; a sequence cut off (on a
// terminal, by nothing following within 50 ms) or not valid gives its bytes as keys of
// their own, so code page 437 bytes from a pipe read as they are.
#pragma once

#include <termios.h>

#include <cstddef>
#include <deque>
#include <string_view>

namespace dos::keyboard {

constexpr char kEscape = '\x1b';

class Keyboard {
 public:
  explicit Keyboard(int fd);

  // When the descriptor is a terminal: no echo, no line editing, no input translation,
  // and Ctrl-Z an ordinary key. Ctrl-C still interrupts the program (the console
  // restores the terminal on that signal). Returns whether raw mode was entered.
  bool EnterRawMode();
  // The terminal settings found by EnterRawMode, back, and what was typed but not read
  // discarded, so that it never reaches the shell. Safe inside a signal handler.
  void RestoreMode() const;

  char ReadKey();
  // Called when a signal breaks the wait for a key, before it goes on waiting.
  using InterruptedHook = void (*)();
  void OnInterrupted(InterruptedHook hook) { on_interrupted_ = hook; }
  // The scan code of a cursor or function key whose 0 has been read.
  bool SecondCodeWaiting() const { return second_code_ != 0; }

 private:
  static constexpr int kNoByte = -1;
  int NextByte(bool within_sequence);
  void PutBack(const unsigned char* bytes, int count);
  char ReadEscape();
  char ReadUtf8(unsigned char lead);

  int fd_;
  bool is_terminal_ = false;
  bool used_up_ = false;
  bool raw_ = false;
  termios saved_{};
  char second_code_ = 0;
  std::deque<unsigned char> put_back_;
  InterruptedHook on_interrupted_ = nullptr;
};

// The DOS scan code for the key that a complete sequence names, or 0 when it names
// none. introducer is '[' or 'O'; body is what follows it, up to and including its
// final byte.
char ScanCodeOfSequence(char introducer, std::string_view body);

// The key that the bytes at the start of a key input stand for, and how many of them it
// takes (at least 1; 0 only for empty bytes): a valid UTF-8 sequence of a character
// beyond ASCII is one key, its code page 437 byte or '?' (the usual stand-in of a code
// page conversion) when the code page lacks it; any other byte is a key of its own.
struct Utf8Key {
  char key;
  std::size_t length;
};
Utf8Key KeyOfUtf8(std::string_view bytes);

}  // namespace dos::keyboard
