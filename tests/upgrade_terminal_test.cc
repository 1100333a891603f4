// upgrade on a real terminal: a key that the terminal sends as several UTF-8 bytes is
// one answer, and nothing typed is left for the shell when the program has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/terminal_support.h"
#include "tests/test_util.h"

using testutil::ProgramOnTerminal;

namespace {

using testutil::TempDir;

TEST(UpgradeOnTerminal, AUtf8AnswerEndsTheProgramAndLeavesNothingTyped) {
  struct Case {
    std::string typed;
    std::string last_answer;  // the row that the program ends with
  };
  const Case cases[] = {
      {"\xC3\xA9", "Have you done it [y/n]? N"},  // é
      {"\xC3\xA9" "echo leaked\r", "Have you done it [y/n]? N"},
      {"y\xE2\x82\xAC" "rm -r DATA\r", "Proceed with upgrade [y/N]? N"},  // €
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    TempDir dir;  // no database: these answers end the program before it looks for one
    const std::string log = (dir / "screen.log").string();
    ProgramOnTerminal program({(testutil::BinDir() / "upgrade").string()}, {"CHORIX_SCREEN_LOG=" + log},
                              dir.path().string());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForOutput("[y/n]?")) << program.output();
    ASSERT_TRUE(program.Type(c.typed));
    ASSERT_EQ(program.WaitForEnd(), 0) << program.output();
    EXPECT_EQ(program.PendingInput(), "");
    auto screens = testutil::ReadScreenLog(log);
    ASSERT_FALSE(screens.empty());
    const auto& rows = screens.back().rows;
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.last_answer), rows.end()) << testutil::ToString(screens.back());
  }
}

}  // namespace
