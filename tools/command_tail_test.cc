/*
 * Runs the parser over a table of accepted tails and a table of refused ones. Accepted tails must
 * give the exact words and output file. Refused ones need only a non-empty reason, so messages can
 * be reworded without changing the tests.
 */
#include "tools/command_tail.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

// An accepted tail and its expected result; an empty output means no redirection.
struct TailCase {
  std::string tail;
  std::vector<std::string> words;
  std::string output;
};

TEST(ParseCommandTail, SplitsWordsAtBlanksAndTakesOneRedirection) {
  // In "a>out b" the '>' ends the word without a blank, and b after the file name is an argument
  // again.
  const TailCase cases[] = {
      {" /C pkunzip -o A-CLASS $ *.zip > A-CLASS.tx$", {"pkunzip", "-o", "A-CLASS", "$", "*.zip"}, "A-CLASS.tx$"},
      {" /C pkunzip -o $\\AC_DC $\\b *.crd *.tab *.pro *.num *.btab > A-CLASS.t$$",
       {"pkunzip", "-o", "$\\AC_DC", "$\\b", "*.crd", "*.tab", "*.pro", "*.num", "*.btab"},
       "A-CLASS.t$$"},
      {" /C pkzip -ex ..\\..\\conv\\AC_DC > NUL", {"pkzip", "-ex", "..\\..\\conv\\AC_DC"}, "NUL"},
      {"/c prog", {"prog"}, ""},
      {"\t/C\tprog  a\t b ", {"prog", "a", "b"}, ""},
      {" /C prog a>out b", {"prog", "a", "b"}, "out"},
      {" /C prog >out", {"prog"}, "out"},
      {" /C > out prog x", {"prog", "x"}, "out"},
      {" /C prog a&b $(x) `y` \"q r\" ;z (p)", {"prog", "a&b", "$(x)", "`y`", "\"q", "r\"", ";z", "(p)"}, ""},
  };
  for (const TailCase& c : cases) {
    DosCommand command;
    EXPECT_EQ(ParseCommandTail(c.tail, command), "") << c.tail;
    EXPECT_EQ(command.words, c.words) << c.tail;
    EXPECT_EQ(command.output, c.output) << c.tail;
  }
}

TEST(ParseCommandTail, RefusesEverythingElse) {
  // " /C > out" is refused because a redirection alone leaves no program to run.
  const std::string refused[] = {
      "",
      " pkunzip -o A $",
      " /K prog",
      " /Cprog",
      " /C",
      " /C   ",
      " /C > out",
      " /C prog | more",
      " /C prog|more",
      " /C prog < in",
      " /C prog > a > b",
      " /C prog >> log",
      " /C prog >",
      " /C prog > | x",
  };
  for (const std::string& tail : refused) {
    DosCommand command;
    EXPECT_NE(ParseCommandTail(tail, command), "") << tail;
  }
}

}  // namespace
}  // namespace tools
