// For the tests on a terminal: of the console, and of the programs that draw on it.
//
// ProgramOnTerminal: a program run on a real pseudo-terminal, with the test as its
// keyboard and its screen.
//
// TerminalReplay: what a terminal of 80 x 25 (or smaller) shows after receiving the
// console's output. Understands the little that the painter sends (cursor position,
// SGR, clear, line-wrap mode, UTF-8 text) and notes the first thing it does not, so
// that any other byte reaching the terminal (an echoed key, a report written beside
// the model, a position outside the terminal) shows up as a difference.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen.h"

namespace testutil {

struct TerminalCell {
  std::string glyph = " ";
  std::string sgr;  // the SGR parameters in force when it was written
};

class TerminalReplay {
 public:
  TerminalReplay() = default;
  TerminalReplay(int columns, int rows) : columns_(columns), rows_(rows) {}

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }

  const TerminalCell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  int column() const { return column_; }
  int row() const { return row_; }
  const std::string& problem() const { return problem_; }

  std::string RowText(int row) const {
    std::string text;
    for (const auto& cell : cells_[row - 1]) text += cell.glyph;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  std::size_t Step(std::string_view bytes, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) return Sequence(bytes, i);
    if (b < 0x20 || b == 0x7F) return Fail("control byte " + std::to_string(b), bytes.size());
    std::size_t end = i + 1;
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    TerminalCell& cell = cells_[row_ - 1][column_ - 1];
    cell.glyph = std::string(bytes.substr(i, end - i));
    cell.sgr = sgr_;
    if (column_ < columns_) ++column_;  // line wrapping is off
    return end;
  }

  std::size_t Sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return Fail("ESC without [", bytes.size());
    std::size_t end = i + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end >= bytes.size()) return Fail("cut-off sequence", bytes.size());
    std::string parameters(bytes.substr(i + 2, end - i - 2));
    switch (bytes[end]) {
      case 'H': {
        int row = 1, column = 1;
        if (std::sscanf(parameters.c_str(), "%d;%d", &row, &column) != 2 || row < 1 || row > rows_ ||
            column < 1 || column > columns_)
          return Fail("cursor position " + parameters, bytes.size());
        row_ = row;
        column_ = column;
        break;
      }
      case 'J':
        if (parameters != "2") return Fail("clear " + parameters, bytes.size());
        for (auto& row : cells_) row.fill(TerminalCell{" ", sgr_});
        break;
      case 'm':
        sgr_ = parameters;
        break;
      case 'h':
      case 'l':
        if (parameters != "?7") return Fail("mode " + parameters, bytes.size());
        break;
      default:
        return Fail("sequence " + parameters + bytes[end], bytes.size());
    }
    return end + 1;
  }

  std::size_t Fail(std::string what, std::size_t end) {
    if (problem_.empty()) problem_ = std::move(what);
    return end;
  }

  std::array<std::array<TerminalCell, dos::kScreenColumns>, dos::kScreenRows> cells_{};
  int columns_ = dos::kScreenColumns, rows_ = dos::kScreenRows;
  int column_ = 1, row_ = 1;
  std::string sgr_;
  std::string problem_;
};

// A pseudo-terminal of the screen's size; false when none can be had.
inline bool OpenScreenSizedTerminal(int& master, int& slave) {
  winsize size{};
  size.ws_row = dos::kScreenRows;
  size.ws_col = dos::kScreenColumns;
  return openpty(&master, &slave, nullptr, nullptr, &size) == 0;
}

// Whether two terminal settings agree in every flag and control character.
inline bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A program on a new pseudo-terminal (of 80 x 25 unless given), which becomes its
// controlling terminal and its standard input, output and error.
class ProgramOnTerminal {
 public:
  // argv[0] is the program's path; env_settings ("NAME=value") are added to this
  // process's environment, in place of what it has of the same name; the program starts
  // in dir unless it is empty.
  ProgramOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env_settings,
                    const std::string& dir = "", int columns = dos::kScreenColumns, int rows = dos::kScreenRows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0 || tcgetattr(slave_, &initial_) != 0) return;
    std::vector<std::string> settings = env_settings;
    std::vector<char*> env, args;
    for (char** e = environ; *e; ++e) {
      const std::string_view name(*e, std::string_view(*e).find('=') + 1);
      if (std::none_of(settings.begin(), settings.end(), [&](const std::string& s) { return s.starts_with(name); }))
        env.push_back(*e);
    }
    for (std::string& setting : settings) env.push_back(setting.data());
    env.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    for (std::string& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      if (login_tty(slave_) != 0 || (!dir.empty() && chdir(dir.c_str()) != 0)) _exit(126);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
  }
  ~ProgramOnTerminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  ProgramOnTerminal(const ProgramOnTerminal&) = delete;
  ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  // The terminal's settings before the program started, and now.
  const termios& initial_settings() const { return initial_; }
  bool CurrentSettings(termios& settings) const { return tcgetattr(slave_, &settings) == 0; }
  // Closes the terminal's master side: the terminal hangs up, as when its window closes.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // Reads what the program sends until it has sent text; false when it does not in time.
  bool WaitForOutput(std::string_view text) {
    ReadUntil([&] { return output_.find(text) != std::string::npos; });
    return output_.find(text) != std::string::npos;
  }
  // Reads what the program sends until done() holds; false when it does not in time.
  template <class Done>
  bool WaitUntil(Done done) {
    return ReadUntil(done);
  }
  // A new size, as when the user resizes the terminal's window (the program gets
  // SIGWINCH).
  bool Resize(int columns, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    return ioctl(master_, TIOCSWINSZ, &size) == 0;
  }
  bool Type(std::string_view keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // Whether it has ended (reaped here; status() is then its wait status).
  bool Ended() {
    if (!ended_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  int status() const { return status_; }
  // Reads what the program sends until it ends: its exit status, 128 + the signal that
  // ended it, or -1 when it did not end in time (it is killed then).
  int WaitForEnd() {
    if (!ReadUntil([&] { return Ended(); })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // What a program started on the terminal next, a shell for instance, would read at
  // once: the bytes still waiting in the terminal's input.
  std::string PendingInput() const {
    termios settings;
    if (tcgetattr(slave_, &settings) != 0) return "(no terminal)";
    termios at_once = settings;
    at_once.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // a line begun counts too
    at_once.c_cc[VMIN] = 0;
    at_once.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &at_once);
    char buffer[256];
    ssize_t n = read(slave_, buffer, sizeof buffer);
    tcsetattr(slave_, TCSANOW, &settings);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  // Reads what the program sends (so that it never waits on a full terminal) until
  // done(); false when that does not come in time.
  template <class Done>
  bool ReadUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20) > 0) Drain();
    }
    return false;
  }
  // Reads what the program has sent so far, without waiting for more.
  void Drain() {
    char buffer[4096];
    for (pollfd ready{master_, POLLIN, 0}; master_ >= 0 && poll(&ready, 1, 0) > 0;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int master_ = -1, slave_ = -1;
  termios initial_{};
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace testutil
