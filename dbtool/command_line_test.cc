/*
 * Tests ParseCommandLine without running a command: one test reads the fields of the Command it
 * returns, the other goes through lines that must throw. Neither needs a database, since
 * directories are stored as text and not opened by the parser.
 */
#include "dbtool/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chorixdb {
namespace {

// Lets the tests write arguments in braces. The vector need only live through the call, because
// Command keeps its own strings.
Command Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(CommandLine, CommandsWithTheirOptionsAndOperands) {
  Command check = Parse({"check"});
  EXPECT_EQ(check.kind, CommandKind::kCheck);
  EXPECT_EQ(check.dir, ".");
  Command list = Parse({"list", "--json", "--albums", "db"});
  EXPECT_EQ(list.kind, CommandKind::kList);
  EXPECT_TRUE(list.list.json);
  EXPECT_FALSE(list.list.sizes);
  EXPECT_TRUE(Parse({"list", "--sizes"}).list.sizes);
  // --quiet must show up in two places, in the Command and in its check options.
  Command quiet_json = Parse({"check", "--json", "--quiet", "db"});
  EXPECT_TRUE(quiet_json.check.json && quiet_json.check.quiet && quiet_json.quiet);
  EXPECT_FALSE(Parse({"check"}).check.json);
  EXPECT_TRUE(Parse({"compare", "a", "b", "--quiet"}).quiet);
  EXPECT_EQ(list.list.kind, RecordKind::kAlbum);
  EXPECT_EQ(list.dir, "db");
  // The partition letter is accepted in lower case and stored as a capital, and an option may
  // follow the operands.
  Command cat = Parse({"cat", "t:12", "--raw"});
  EXPECT_EQ(cat.song.partition, 'T');
  EXPECT_EQ(cat.song.record, 12);
  EXPECT_TRUE(cat.raw);
  // Without "--" the name "-db" would be refused as an unknown option.
  Command exported = Parse({"export", "out", "--", "-db"});
  EXPECT_EQ(exported.other, "out");
  EXPECT_EQ(exported.dir, "-db");
  EXPECT_EQ(exported.format, ExportFormat::kText);
  EXPECT_EQ(Parse({"export", "--format", "chordpro", "out"}).format, ExportFormat::kChordPro);
  EXPECT_EQ(Parse({"export", "out", "--format=openlyrics", "db"}).format, ExportFormat::kOpenLyrics);
  Command compare = Parse({"compare", "--texts-only", "old", "new"});
  EXPECT_EQ(compare.dir, "old");
  EXPECT_EQ(compare.other, "new");
  EXPECT_TRUE(compare.texts_only);
  EXPECT_EQ(Parse({"--version"}).kind, CommandKind::kVersion);
  EXPECT_EQ(Parse({"list", "--help"}).kind, CommandKind::kHelp);
}

TEST(CommandLine, WrongCommandLines) {
  // A line may fail at different stages: "--raw" alone is looked up as a command, "check --sizes"
  // fails in the option loop, and "compare old" fails only when the operands are counted.
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {"frobnicate"},
      {"check", "a", "b"},
      {"check", "--sizes"},
      {"cat", "--json", "A:1"},
      {"list", "--groups", "--albums"},
      {"cat"},
      {"cat", "A12"},
      {"cat", "1:2"},
      {"cat", "A:-1"},
      {"cat", "A:1x"},
      {"cat", "A:"},
      {"export"},
      {"export", "--format", "pdf", "out"},
      {"export", "out", "--format"},
      {"export", "--format=", "out"},
      {"list", "--format", "text"},
      {"compare", "old"},
      {"compare", "a", "b", "c"},
      {"--raw"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (auto a : args) joined += std::string(a) + " ";
    // Only the type of the exception is tested, not its message; joined shows which line failed.
    EXPECT_THROW(ParseCommandLine(args), UsageError) << joined;
  }
}

}  // namespace
}  // namespace chorixdb
