// The console as a program sees it, through the small fixture program (its source says
// what it does): from a pipe without a terminal, and on a real pseudo-terminal.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/terminal_support.h"
#include "tests/test_util.h"

using testutil::OpenScreenSizedTerminal;
using testutil::ProgramOnTerminal;
using testutil::SameTerminalSettings;
using testutil::TerminalReplay;

namespace dos {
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

TEST(ConsoleOnTerminal, DrawsTheScreenTakesKeysRawShowsTheReportAndRestoresTheTerminal) {
  TempDir dir;
  const std::string log = (dir / "screen.log").string();
  int master = -1, slave = -1;
  ASSERT_TRUE(OpenScreenSizedTerminal(master, slave));
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  std::string log_setting = "CHORIX_SCREEN_LOG=" + log;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(log_setting.data());
  env.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The pseudo-terminal becomes the child's controlling terminal and its standard
    // input, output and error.
    close(master);
    if (login_tty(slave) != 0) _exit(126);
    execle(kFixture, kFixture, "2", "fail", nullptr, env.data());
    _exit(127);
  }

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

// Keys typed that the program did not read are dropped when it ends: neither the rest of
// a character's UTF-8 bytes nor what was typed behind the answer reaches the shell.
TEST(ConsoleOnTerminal, WhatWasTypedButNotReadIsDiscardedAtTheEnd) {
  struct Case {
    const char* keys_to_read;
    std::string typed;
    std::string codes;  // as the fixture shows them
  };
  const Case cases[] = {
      {"1", "\xC3\xA9", "130"},                         // é
      {"1", "\xC3\xA9" "echo leaked\r", "130"},
      {"2", "\xE2\x82\xAC\xC3\xA9" "more", "63 130"},  // € is not in the code page
      {"1", "y\x1b[A", "121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    TempDir dir;
    const std::string log = (dir / "screen.log").string();
    ProgramOnTerminal program({kFixture, c.keys_to_read}, {"CHORIX_SCREEN_LOG=" + log});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForOutput("Hello")) << program.output();
    ASSERT_TRUE(program.Type(c.typed));
    ASSERT_EQ(program.WaitForEnd(), 0) << program.output();
    EXPECT_EQ(program.PendingInput(), "");
    auto snapshots = ReadScreenLog(log);
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().rows[1], c.codes);
  }
}

// On a terminal of 40 x 10 the drawing is cut at its edges; a resize to 80 x 25 while
// the program waits for a key draws everything; at the end one line on standard error
// says that the terminal was too small. The log keeps the whole 80 x 25 screen.
TEST(ConsoleOnTerminal, ASmallTerminalShowsWhatFitsRedrawsOnResizeAndSaysSoAtTheEnd) {
  TempDir dir;
  const std::string log = (dir / "screen.log").string();
  ProgramOnTerminal program({kFixture, "1", "wide"}, {"CHORIX_SCREEN_LOG=" + log}, "", 40, 10);
  ASSERT_TRUE(program.started());
  // The last move before the key wait: the cursor to column 1, row 3.
  const std::string waiting = "\x1b[3;1H";
  auto logged = [&](std::size_t count) {
    try {
      return ReadScreenLog(log).size() == count;
    } catch (const std::exception&) {
      return false;  // being written
    }
  };
  ASSERT_TRUE(program.WaitUntil([&] { return logged(1) && program.output().ends_with(waiting); }))
      << program.output();
  const std::string ruler = [] {
    std::string digits;
    for (int column = 1; column <= 80; ++column) digits += static_cast<char>('0' + column % 10);
    return digits;
  }();
  TerminalReplay cut(40, 10);
  cut.Feed(program.output());
  EXPECT_EQ(cut.problem(), "") << program.output();
  EXPECT_EQ(cut.RowText(1), "Hello ß══");
  EXPECT_EQ(cut.RowText(2), ruler.substr(0, 40));
  EXPECT_EQ(program.output().find("bottom"), std::string::npos) << "row 25 is below the terminal";

  const std::size_t before_resize = program.output().size();
  ASSERT_TRUE(program.Resize(80, 25));
  ASSERT_TRUE(program.WaitUntil([&] {
    return program.output().find("bottom", before_resize) != std::string::npos && program.output().ends_with(waiting);
  })) << program.output().substr(before_resize);
  TerminalReplay whole;
  whole.Feed(program.output().substr(before_resize));
  EXPECT_EQ(whole.problem(), "") << program.output().substr(before_resize);
  EXPECT_EQ(whole.RowText(2), ruler);
  EXPECT_EQ(whole.RowText(25), "bottom");

  ASSERT_TRUE(program.Type("k"));
  EXPECT_EQ(program.WaitForEnd(), 0);
  const std::string note = "console_fixture: the terminal was smaller than 80x25 and showed only part of the screen";
  EXPECT_TRUE(program.WaitForOutput(note)) << program.output();

  auto snapshots = ReadScreenLog(log);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1].rows[1], ruler);
  EXPECT_EQ(snapshots[1].rows[2], "107");
  EXPECT_EQ(snapshots[1].rows[24], "bottom");
}

// On a terminal of the model's size nothing is said at the end.
TEST(ConsoleOnTerminal, AWholeScreenEndsWithoutANote) {
  TempDir dir;
  ProgramOnTerminal program({kFixture, "0", "wide"}, {"CHORIX_SCREEN_LOG=" + (dir / "screen.log").string()});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.WaitForEnd(), 0);
  const std::string restore = "\x1b[0m\x1b[?7h";
  EXPECT_TRUE(program.WaitForOutput(restore)) << program.output();
  EXPECT_TRUE(program.output().ends_with(restore)) << program.output();
  EXPECT_EQ(program.output().find("smaller than 80x25"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace dos
