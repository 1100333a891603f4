#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/terminal_support.h"

using testutil::SameTerminalSettings;

namespace dos {
namespace {

// The keys that count reads of a Keyboard on a pipe holding input yield.
std::vector<int> KeysFromPipe(std::string_view input, std::size_t count) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  keyboard::Keyboard keys(fds[0]);
  EXPECT_FALSE(keys.EnterRawMode());
  std::vector<int> got;
  while (got.size() < count) got.push_back(static_cast<unsigned char>(keys.ReadKey()));
  close(fds[0]);
  return got;
}

struct KeyCase {
  std::string_view input;
  std::vector<int> keys;
};

TEST(Keyboard, DecodesBytesAndSequencesIntoDosKeys) {
  const KeyCase cases[] = {
      {"y", {'y'}},
      {"ab\x1b[Dc", {'a', 'b', 0, 75, 'c'}},
      {"\r", {13}},
      {"\n", {13}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},  // cursor keys in application mode
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1bOH", {0, 71}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1bOP", {0, 59}},
      {"\x1bOS", {0, 62}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[23~", {0, 133}},
      {"\x1b[24~", {0, 134}},
      {"\x1b[[A", {0, 59}},  // the Linux console's F1 and F5
      {"\x1b[[E", {0, 63}},
      {"\x1b[1;5C", {0, 77}},  // Ctrl-Right reads as Right
      {"\x1b[15;2~", {0, 63}},
      {"\x1b", {27}},  // Escape at the end of the input
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b[", {27, '['}},  // cut off by the end of the input
      {"\x1b[1;", {27, '[', '1', ';'}},
      {"\x1b[\r", {27, '[', 13}},  // cut off by a control byte
      {"\x1b[<0;3;4Mq", {27, 'q'}},  // a mouse report names no key
      {"\x1b[99~q", {27, 'q'}},
      {"\x1bOxq", {27, 'q'}},
      // UTF-8: one key per character, its code page 437 byte or '?'
      {"\xC3\xA9", {0x82}},               // é
      {"\xC3\xA9y", {0x82, 'y'}},
      {"\xC3\x9F\xCE\xA3\xE2\x96\xA0", {0xE1, 0xE4, 0xFE}},  // ß Σ ■
      {"\xC2\xA0", {0xFF}},               // no-break space
      {"\xE2\x82\xAC!", {'?', '!'}},     // € is not in the code page
      {"\xF0\x9F\x8E\xB8", {'?'}},      // a four-byte character
      {"\x1b\xC3\xA9", {27, 0x82}},
      // Not UTF-8: each byte a key of its own
      {"\xC3", {0xC3}},                    // cut off by the end of the input
      {"\xC3y", {0xC3, 'y'}},              // by an ASCII byte
      {"\xE2\x82y", {0xE2, 0x82, 'y'}},
      {"\xC3\xC3\xA9", {0xC3, 0x82}},    // by the lead byte of the next one
      {"\xE2\x82\x1b[A", {0xE2, 0x82, 0, 72}},
      {"\x94\xA9", {0x94, 0xA9}},         // lone continuation bytes: code page 437 as ever
      {"\xC0\xAF", {0xC0, 0xAF}},         // overlong
      {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},  // surrogate
      {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // beyond 10FFFFh
      {"\xF8\x88\x80\x80\x80", {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {"\xE9t\xE9", {0xE9, 't', 0xE9}},   // Latin-1 from a pipe
  };
  for (const auto& c : cases) {
    std::vector<int> expected = c.keys;
    expected.insert(expected.end(), {27, 27, 27});  // used up: Escape from then on
    EXPECT_EQ(KeysFromPipe(c.input, expected.size()), expected)
        << "input " << testing::PrintToString(std::string(c.input));
  }
}

TEST(Keyboard, TellsWhenTheSecondCodeIsWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y\x1bOQ", 4), 4);
  close(fds[1]);
  keyboard::Keyboard keys(fds[0]);
  EXPECT_EQ(keys.ReadKey(), 'y');
  EXPECT_FALSE(keys.SecondCodeWaiting());
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_TRUE(keys.SecondCodeWaiting());
  EXPECT_EQ(keys.ReadKey(), 60);
  EXPECT_FALSE(keys.SecondCodeWaiting());
  close(fds[0]);
}

TEST(KeyboardOnTerminal, RawModeGivesKeysAtOnceWithoutEchoAndIsRestored) {
  alarm(20);  // a key that never arrives must fail the test, not hang it
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  {
    keyboard::Keyboard keys(slave);
    ASSERT_TRUE(keys.EnterRawMode());
    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts

    // Without a line end: in line mode these would wait for one.
    ASSERT_EQ(write(master, "\x1b[Aq", 4), 4);
    EXPECT_EQ(keys.ReadKey(), 0);
    EXPECT_EQ(keys.ReadKey(), 72);
    EXPECT_EQ(keys.ReadKey(), 'q');
    // A lone Escape: nothing follows it, and it must not wait for more.
    ASSERT_EQ(write(master, "\x1b", 1), 1);
    EXPECT_EQ(keys.ReadKey(), 27);
    ASSERT_EQ(write(master, "\r", 1), 1);
    EXPECT_EQ(keys.ReadKey(), 13);
    // A character is one key; a lead byte that nothing follows in time is a key of its own.
    ASSERT_EQ(write(master, "\xC3\xA9", 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(keys.ReadKey()), 0x82);
    ASSERT_EQ(write(master, "\xC3", 1), 1);
    EXPECT_EQ(static_cast<unsigned char>(keys.ReadKey()), 0xC3);
    pollfd echo{master, POLLIN, 0};
    EXPECT_EQ(poll(&echo, 1, 0), 0) << "keys were echoed";

    keys.RestoreMode();
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameTerminalSettings(before, after));
  close(master);
  close(slave);
  alarm(0);
}

}  // namespace
}  // namespace dos
