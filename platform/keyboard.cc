#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>

#include "common/cp437.h"
#include "common/utf8.h"
#include "platform/interrupts.h"

using common::Cp437FromCodePoint;
using common::DecodeUtf8;
using common::Utf8SequenceLength;

namespace dos::keyboard {
namespace {

// How long a terminal may take to send the rest of a sequence after its ESC.
constexpr int kSequenceWaitMs = 50;
// Longer runs of parameter bytes are not a key.
constexpr int kMaxSequence = 16;

bool IsFinalByte(int b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterByte(int b) { return b >= 0x20 && b <= 0x3F; }

char ScanCodeOfLetter(char letter) {
  switch (letter) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1 to F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
  }
  return 0;
}

// ESC [ n ~ as the VT220 numbers its editing and function keys.
char ScanCodeOfNumber(int number) {
  switch (number) {
    case 1: case 7: return 71;  // home
    case 2: return 82;          // insert
    case 3: return 83;          // delete
    case 4: case 8: return 79;  // end
    case 5: return 73;          // page up
    case 6: return 81;          // page down
    case 11: case 12: case 13: case 14: case 15: return static_cast<char>(59 + number - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return static_cast<char>(64 + number - 17);  // F6-F10
    case 23: return static_cast<char>(133);  // F11
    case 24: return static_cast<char>(134);  // F12
  }
  return 0;
}

}  // namespace

Utf8Key KeyOfUtf8(std::string_view bytes) {
  if (bytes.empty()) return {0, 0};
  std::size_t length = 0;
  std::optional<char32_t> code = DecodeUtf8(bytes, length);
  if (!code) return {bytes[0], 1};
  return {Cp437FromCodePoint(*code).value_or('?'), length};
}

char ScanCodeOfSequence(char introducer, std::string_view body) {
  if (body.empty()) return 0;
  const char final_byte = body.back();
  const std::string_view parameters = body.substr(0, body.size() - 1);
  if (introducer == 'O') return parameters.empty() ? ScanCodeOfLetter(final_byte) : 0;
  if (parameters == "[") {  // the Linux console's F1 to F5: ESC [ [ A to E
    return final_byte >= 'A' && final_byte <= 'E' ? static_cast<char>(59 + final_byte - 'A') : 0;
  }
  int number = 0;
  bool in_first = true;
  for (char c : parameters) {
    if (c == ';') {
      in_first = false;  // what follows is a modifier, ignored
    } else if (c >= '0' && c <= '9') {
      if (in_first && number < 1000) number = number * 10 + (c - '0');
    } else {
      return 0;  // private or intermediate bytes: not a key
    }
  }
  if (final_byte == '~') return ScanCodeOfNumber(number);
  return ScanCodeOfLetter(final_byte);
}

Keyboard::Keyboard(int fd) : fd_(fd), is_terminal_(isatty(fd) == 1) {}

bool Keyboard::EnterRawMode() {
  if (raw_) return true;
  if (!is_terminal_ || tcgetattr(fd_, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
  raw_ = true;
  return true;
}

void Keyboard::RestoreMode() const {
  if (!raw_) return;
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_);
}

int Keyboard::NextByte(bool within_sequence) {
  if (!put_back_.empty()) {
    int b = put_back_.front();
    put_back_.pop_front();
    return b;
  }
  if (used_up_) return kNoByte;
  pollfd ready{fd_, POLLIN, 0};
  if (within_sequence && is_terminal_) {
    int n;
    do n = poll(&ready, 1, kSequenceWaitMs);
    while (n < 0 && errno == EINTR);
    if (n == 0) return kNoByte;  // nothing follows in time: not a sequence
  }
  for (;;) {
    // A program that holds interrupts takes a held one as the key it waits for.
    if (!interrupts::WaitForInput(fd_)) return kNoByte;
    unsigned char b;
    ssize_t n = read(fd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) {
      if (on_interrupted_) on_interrupted_();
      continue;
    }
    if (n < 0 && errno == EAGAIN) {  // a descriptor left non-blocking by someone else
      poll(&ready, 1, -1);
      continue;
    }
    used_up_ = true;  // end of the input, a hung-up terminal or a read error
    return kNoByte;
  }
}

void Keyboard::PutBack(const unsigned char* bytes, int count) {
  for (int i = count; i-- > 0;) put_back_.push_front(bytes[i]);
}

char Keyboard::ReadKey() {
  if (second_code_ != 0) return std::exchange(second_code_, 0);
  switch (int b = NextByte(false)) {
    case kNoByte: return kEscape;
    case '\n': return '\r';
    case 0x7F: return '\b';
    case kEscape: return ReadEscape();
    default: return b < 0x80 ? static_cast<char>(b) : ReadUtf8(static_cast<unsigned char>(b));
  }
}

// Gathers the continuation bytes that lead calls for, as far as they come, and gives
// back what the key does not take.
char Keyboard::ReadUtf8(unsigned char lead) {
  unsigned char seq[4] = {lead};
  std::size_t length = 1;
  while (length < Utf8SequenceLength(lead)) {
    int b = NextByte(true);
    if (b == kNoByte) break;
    seq[length] = static_cast<unsigned char>(b);
    if ((b & 0xC0) != 0x80) {  // not a continuation: a key of its own
      PutBack(seq + length, 1);
      break;
    }
    ++length;
  }
  Utf8Key key = KeyOfUtf8(std::string_view(reinterpret_cast<const char*>(seq), length));
  PutBack(seq + key.length, static_cast<int>(length - key.length));
  return key.key;
}

char Keyboard::ReadEscape() {
  unsigned char seq[kMaxSequence];
  int length = 0;
  auto cut_off = [&] {
    PutBack(seq, length);
    return kEscape;
  };
  int b = NextByte(true);
  if (b == kNoByte) return kEscape;
  seq[length++] = static_cast<unsigned char>(b);
  if (b != '[' && b != 'O') return cut_off();
  for (;;) {
    if (length == kMaxSequence) return cut_off();
    b = NextByte(true);
    if (b == kNoByte) return cut_off();
    seq[length++] = static_cast<unsigned char>(b);
    if (seq[0] == '[' && IsParameterByte(b)) continue;
    if (!IsFinalByte(b)) return cut_off();
    if (length == 2 && seq[0] == '[' && b == '[') continue;  // ESC [ [ x: one byte more
    break;
  }
  std::string_view body(reinterpret_cast<const char*>(seq + 1), static_cast<std::size_t>(length - 1));
  char code = ScanCodeOfSequence(static_cast<char>(seq[0]), body);
  if (code == 0) return kEscape;  // a complete sequence that is no key: one Escape
  second_code_ = code;
  return 0;
}

}  // namespace dos::keyboard
