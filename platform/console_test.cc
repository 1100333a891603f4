// The console as a program sees it, through the small fixture program (its source says
// what it does): from a pipe without a terminal, and on a real pseudo-terminal.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/terminal_test_support.h"
#include "tests/test_util.h"

namespace {

using testutil::ReadScreenLog;
using testutil::TempDir;

constexpr const char* kFixture = CONSOLE_FIXTURE;

TEST(Console, KeysFromAPipeAreLoggedBeforeEachReadButNotForTheSecondCode) {
  TempDir dir;
  const auto log = dir / "screen.log";
  // The log is appended to: what an earlier run left stays.
  std::string earlier = "@@ exit 1 1\n";
  for (int row = 0; row < 25; ++row) earlier += "\n";
  testutil::WriteFile(log, earlier);

  testutil::RunOptions options;
  options.input = "y\x1b[A\x1b";
  options.env = {{"CHORIX_SCREEN_LOG", log.string()}};
  auto result = testutil::Run({kFixture, "6"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");

  auto snapshots = ReadScreenLog(log);
  struct Expected {
    std::string event;
    int column, row;
    std::string row2;
  };
  // y, then Up as 0 and 72 (no snapshot before the 72), then Escape for the lone ESC
  // and for every read after the input is used up.
  const Expected expected[] = {
      {"exit", 1, 1, ""},
      {"key", 1, 2, ""},
      {"key", 5, 2, "121"},
      {"key", 10, 2, "121 0 72"},
      {"key", 13, 2, "121 0 72 27"},
      {"key", 16, 2, "121 0 72 27 27"},
      {"exit", 1, 3, "121 0 72 27 27 27"},
  };
  ASSERT_EQ(snapshots.size(), std::size(expected));
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const auto& s = snapshots[i];
    EXPECT_EQ(s.event, expected[i].event) << ToString(s);
    EXPECT_EQ(s.column, expected[i].column) << ToString(s);
    EXPECT_EQ(s.row, expected[i].row) << ToString(s);
    EXPECT_EQ(s.rows[1], expected[i].row2) << ToString(s);
    if (i > 0) {
      EXPECT_EQ(s.rows[0], "Hello ß══") << ToString(s);
    }
  }
}

TEST(Console, PendingFailureEndsTheProgramAtTheNextWriteWithTheReport) {
  TempDir dir;
  const auto log = dir / "screen.log";
  testutil::RunOptions options;
  options.env = {{"CHORIX_SCREEN_LOG", log.string()}};
  auto result = testutil::Run({kFixture, "0", "fail"}, options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "Runtime error 002 at Fixture, open DATA\\album.T.\r\n");
  auto snapshots = ReadScreenLog(log);
  ASSERT_EQ(snapshots.size(), 1u);
  // Standard output is no terminal here: the screen stays as it was.
  EXPECT_EQ(ToString(snapshots[0]), "@@ exit 1 3\nHello ß══\n" + std::string(24, '\n'));
}

TEST(Console, RelativeLogNameStaysWithTheStartDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  testutil::RunOptions options;
  options.cwd = dir.path();
  options.input = "x";
  options.env = {{"CHORIX_SCREEN_LOG", "screen.log"}};
  auto result = testutil::Run({kFixture, "1", "cd=sub"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto snapshots = ReadScreenLog(dir / "screen.log");
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1].rows[1], "120");
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "screen.log"));
}

// Reads what the program sends to the terminal until done() or the deadline.
template <class Done>
void ReadTerminal(int master, std::string& output, std::chrono::steady_clock::time_point deadline, Done done) {
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
}

// The fixture on a new pseudo-terminal of the given size, which becomes its
// controlling terminal and its standard input, output and error.
struct PtyFixture {
  int master = -1, slave = -1;
  pid_t pid = -1;
  termios before{};  // the terminal's settings before the program started
};
PtyFixture StartOnPty(int columns, int rows, const std::string& log, std::vector<const char*> arguments) {
  PtyFixture child;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&child.master, &child.slave, nullptr, nullptr, &size) != 0) return child;
  if (tcgetattr(child.slave, &child.before) != 0) return child;
  std::string log_setting = "CHORIX_SCREEN_LOG=" + log;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(log_setting.data());
  env.push_back(nullptr);
  arguments.insert(arguments.begin(), kFixture);
  arguments.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    close(child.master);
    if (login_tty(child.slave) != 0) _exit(126);
    execve(kFixture, const_cast<char* const*>(arguments.data()), env.data());
    _exit(127);
  }
  return child;
}

TEST(ConsoleOnTerminal, DrawsTheScreenTakesKeysRawShowsTheReportAndRestoresTheTerminal) {
  TempDir dir;
  const std::string log = (dir / "screen.log").string();
  PtyFixture child = StartOnPty(80, 25, log, {"2", "fail"});
  ASSERT_GT(child.pid, 0);
  const int master = child.master, slave = child.slave;
  const pid_t pid = child.pid;
  const termios before = child.before;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string output;
  ReadTerminal(master, output, deadline, [&] { return output.find("Hello") != std::string::npos; });
  // Raw mode is on before the first drawing: the key needs no line end.
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  int status = 0;
  bool ended = false;
  ReadTerminal(master, output, deadline, [&] { return ended = waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end; it showed:\n" << output;
  }
  // The terminal's last bytes may still be on their way.
  const std::string restore = "\x1b[0m\x1b[?7h";
  ReadTerminal(master, output, std::chrono::steady_clock::now() + std::chrono::seconds(5),
               [&] { return output.ends_with(restore); });
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  close(master);
  close(slave);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(SameTerminalSettings(before, after)) << "terminal settings not restored";
  EXPECT_TRUE(output.ends_with(restore)) << "colours and wrapping not restored";
  EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos);

  // The report went into the screen, once, not beside it to standard output.
  const std::string report = "Runtime error 002 at Fixture, open DATA\\album.T.";
  auto first = output.find(report);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(report, first + 1), std::string::npos) << output;

  auto snapshots = ReadScreenLog(log);
  ASSERT_EQ(snapshots.size(), 2u);  // before the first key, and at the end
  EXPECT_EQ(snapshots[0].event, "key");
  const auto& last = snapshots[1];
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.rows[0], "Hello ß══");
  EXPECT_EQ(last.rows[1], "0 72");
  EXPECT_EQ(last.rows[2], report);

  // What the terminal shows is the screen of the end, and its cursor (no echoed key,
  // no second copy of the report).
  TerminalReplay terminal;
  terminal.Feed(output);
  EXPECT_EQ(terminal.problem(), "");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.RowText(row), last.rows[row - 1]) << "row " << row;
  EXPECT_EQ(terminal.column(), last.column);
  EXPECT_EQ(terminal.row(), last.row);
}

// On a terminal of 40 x 10 the drawing is cut at its edges; a resize to 80 x 25 while
// the program waits for a key draws everything; at the end one line on standard error
// says that the terminal was too small. The log keeps the whole 80 x 25 screen.
TEST(ConsoleOnTerminal, ASmallTerminalShowsWhatFitsRedrawsOnResizeAndSaysSoAtTheEnd) {
  TempDir dir;
  const std::string log = (dir / "screen.log").string();
  PtyFixture child = StartOnPty(40, 10, log, {"1", "wide"});
  ASSERT_GT(child.pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waiting = [&] {
    try {
      return ReadScreenLog(log).size() == 1;  // the snapshot before the key read
    } catch (const std::exception&) {
      return false;  // being written
    }
  };
  std::string small;
  ReadTerminal(child.master, small, deadline, waiting);
  ReadTerminal(child.master, small, std::chrono::steady_clock::now() + std::chrono::milliseconds(200),
               [] { return false; });
  const std::string ruler = [] {
    std::string digits;
    for (int column = 1; column <= 80; ++column) digits += static_cast<char>('0' + column % 10);
    return digits;
  }();
  TerminalReplay cut(40, 10);
  cut.Feed(small);
  EXPECT_EQ(cut.problem(), "") << small;
  EXPECT_EQ(cut.RowText(1), "Hello ß══");
  EXPECT_EQ(cut.RowText(2), ruler.substr(0, 40));
  EXPECT_EQ(small.find("bottom"), std::string::npos) << "row 25 is below the terminal";

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(child.master, TIOCSWINSZ, &size), 0);
  std::string large;
  ReadTerminal(child.master, large, deadline, [&] { return large.find("bottom") != std::string::npos; });
  TerminalReplay whole;
  whole.Feed(large);
  EXPECT_EQ(whole.problem(), "") << large;
  EXPECT_EQ(whole.RowText(2), ruler);
  EXPECT_EQ(whole.RowText(25), "bottom");

  ASSERT_EQ(write(child.master, "k", 1), 1);
  int status = 0;
  bool ended = false;
  std::string end;
  ReadTerminal(child.master, end, deadline, [&] { return ended = waitpid(child.pid, &status, WNOHANG) == child.pid; });
  if (!ended) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    FAIL() << "the program did not end";
  }
  const std::string note = "console_fixture: the terminal was smaller than 80x25 and showed only part of the screen";
  ReadTerminal(child.master, end, std::chrono::steady_clock::now() + std::chrono::seconds(5),
               [&] { return end.find(note) != std::string::npos; });
  close(child.master);
  close(child.slave);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(end.find(note), std::string::npos) << end;

  auto snapshots = ReadScreenLog(log);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1].rows[1], ruler);
  EXPECT_EQ(snapshots[1].rows[2], "107");
  EXPECT_EQ(snapshots[1].rows[24], "bottom");
}

// On a terminal of the model's size nothing is said at the end.
TEST(ConsoleOnTerminal, AWholeScreenEndsWithoutANote) {
  TempDir dir;
  PtyFixture child = StartOnPty(80, 25, (dir / "screen.log").string(), {"0", "wide"});
  ASSERT_GT(child.pid, 0);
  int status = 0;
  std::string output;
  ReadTerminal(child.master, output, std::chrono::steady_clock::now() + std::chrono::seconds(20),
               [&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; });
  ReadTerminal(child.master, output, std::chrono::steady_clock::now() + std::chrono::milliseconds(300),
               [] { return false; });
  close(child.master);
  close(child.slave);
  EXPECT_TRUE(output.ends_with("\x1b[0m\x1b[?7h")) << output;
  EXPECT_EQ(output.find("smaller than 80x25"), std::string::npos) << output;
}

}  // namespace
