/*
 * Parses the arguments in one pass into a Command, guided by a table of command names and operand
 * counts. Options are applied as they are met, while operands are collected and given their places
 * only after the loop, so the two may be mixed in any order. Checks that need the whole line, such
 * as the number of operands, also wait until then. Anything wrong is thrown as a UsageError.
 */
#include "dbtool/command_line.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace chorixdb {

const std::string_view kUsage =
    "Usage: chorixdb COMMAND [OPTIONS] [DIR]\n"
    "Checks, lists, reads, exports and compares a Chorix database (DIR holds the file\n"
    "version and the directory DATA; the current directory unless given). Nothing in\n"
    "the database is changed.\n"
    "\n"
    "Commands:\n"
    "  check [--json] [DIR]           report every fault of the database, a summary\n"
    "  list [--groups|--albums] [--json] [--sizes] [DIR]\n"
    "                                 one line per song (or group, or album record);\n"
    "                                 --sizes decodes every text for its size\n"
    "  cat [--raw] L:N [DIR]          the text of song N of partition L, in UTF-8\n"
    "  export [--format text|chordpro|openlyrics] OUTDIR [DIR]\n"
    "                                 each song as .txt, .cho or .xml; songs.jsonl\n"
    "  compare [--texts-only] OLD NEW every text and name of OLD against NEW\n"
    "\n"
    "Options:\n"
    "  --quiet      only the faults and errors: no summary, no progress\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 all well, 1 faults found (or differences, for compare) or an\n"
    "upgrade running or left unfinished, 2 a wrong command line or a failure to read\n"
    "or write.\n";

namespace {

struct CommandName {
  std::string_view name;
  CommandKind kind;
  // Both bounds are inclusive. The minimum is what lets the code after the loop index operands
  // without a further test.
  std::size_t min_args, max_args;  // operands, DIR included
};

constexpr CommandName kCommands[] = {
    {"check", CommandKind::kCheck, 0, 1},  {"list", CommandKind::kList, 0, 1},
    {"cat", CommandKind::kCat, 1, 2},      {"export", CommandKind::kExport, 1, 2},
    {"compare", CommandKind::kCompare, 2, 2},
};

}  // namespace

Command ParseCommandLine(std::span<const std::string_view> args) {
  // A default Command has kind kHelp, so returning it untouched is the request for help.
  Command command;
  if (args.empty()) throw UsageError{"no command given"};
  if (args[0] == "--help" || args[0] == "-h") return command;
  if (args[0] == "--version") {
    command.kind = CommandKind::kVersion;
    return command;
  }
  const CommandName* found = nullptr;
  for (const CommandName& c : kCommands)
    if (args[0] == c.name) found = &c;
  if (!found) throw UsageError{"unknown command '" + std::string(args[0]) + "'"};
  command.kind = found->kind;
  std::vector<std::string_view> operands;
  bool options_end = false;
  bool groups = false, albums = false;
  // Carries "--format NAME" over to the next turn of the loop; "--format=NAME" does not need it.
  bool format_next = false;  // the previous argument was --format
  auto set_format = [&](std::string_view name) {
    std::optional<ExportFormat> format = ParseExportFormat(name);
    if (!format) throw UsageError{"unknown format '" + std::string(name) + "': write text, chordpro or openlyrics"};
    command.format = *format;
  };
  for (std::string_view arg : args.subspan(1)) {
    // Reads the flag and clears it in one step. The argument after --format is taken as its value
    // whatever it looks like: "--format --quiet" is refused as the unknown format '--quiet'.
    if (std::exchange(format_next, false)) {
      set_format(arg);
      continue;
    }
    // An empty argument and a lone "-" count as operands, and so does everything after "--". The
    // size test also keeps arg[0] from being read in an empty argument.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      // A fresh Command drops the options read so far. Arguments are read from left to right, so
      // "list --bogus --help" is still an error, while "list --help --bogus" shows the help.
      return Command{};
    } else if (arg == "--groups" && command.kind == CommandKind::kList) {
      // The flags groups and albums are kept beside list.kind, which remembers only the last
      // option and could not show that both were given.
      groups = true;
      command.list.kind = RecordKind::kGroup;
    } else if (arg == "--albums" && command.kind == CommandKind::kList) {
      albums = true;
      command.list.kind = RecordKind::kAlbum;
    } else if (arg == "--quiet") {
      command.quiet = true;
      // CheckDirectory is handed command.check alone, so the setting has to be stored there as
      // well.
      command.check.quiet = true;
    } else if (arg == "--json" && command.kind == CommandKind::kList) {
      command.list.json = true;
    } else if (arg == "--json" && command.kind == CommandKind::kCheck) {
      command.check.json = true;
    } else if (arg == "--sizes" && command.kind == CommandKind::kList) {
      command.list.sizes = true;
    } else if (arg == "--raw" && command.kind == CommandKind::kCat) {
      command.raw = true;
    } else if (arg == "--format" && command.kind == CommandKind::kExport) {
      format_next = true;
    } else if (arg.starts_with("--format=") && command.kind == CommandKind::kExport) {
      // 9 is the length of "--format=". Nothing after the equals sign gives an empty name, which
      // goes through the same lookup as any other.
      set_format(arg.substr(9));
    } else if (arg == "--texts-only" && command.kind == CommandKind::kCompare) {
      command.texts_only = true;
    } else {
      // An option known to another command ends here too, since the branches above test the kind:
      // "check --sizes" is refused.
      throw UsageError{"unknown option '" + std::string(arg) + "' for " + std::string(found->name)};
    }
  }
  if (format_next) throw UsageError{"--format needs a format: text, chordpro or openlyrics"};
  if (groups && albums) throw UsageError{"--groups and --albums exclude each other"};
  if (operands.size() < found->min_args) throw UsageError{"too few arguments for " + std::string(found->name)};
  if (operands.size() > found->max_args) throw UsageError{"too many arguments for " + std::string(found->name)};
  // Counts the operands already used by the command itself; the one after them, if present, is
  // DIR.
  std::size_t next = 0;
  switch (command.kind) {
    case CommandKind::kCat: {
      std::optional<SongAddress> song = ParseSongAddress(operands[next++]);
      // The message uses operands[0] because next has already moved on to 1.
      if (!song) throw UsageError{"'" + std::string(operands[0]) + "' is no song: write L:N, as A:12 or @:0"};
      command.song = *song;
      break;
    }
    case CommandKind::kExport:
      command.other = operands[next++];
      break;
    case CommandKind::kCompare:
      command.dir = operands[0];
      command.other = operands[1];
      // Both operands are placed, and there is no optional DIR left to look for.
      return command;
    default:
      break;
  }
  // For "cat A:1 db" next is 1 of 2 operands, so dir becomes "db"; for "cat A:1" it is 1 of 1 and
  // dir stays ".".
  if (next < operands.size()) command.dir = operands[next];
  return command;
}

}  // namespace chorixdb
