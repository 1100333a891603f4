/*
 * Turns a command line into one command, runs it and reduces its outcome to an exit status.
 * RunChorixdb parses the arguments and hands the Command to RunCommand, whose count of faults or
 * differences becomes status 0 or 1. Failures travel as exceptions up to RunChorixdb, which writes
 * them to err.
 */
#include "dbtool/chorixdb.h"

#include <exception>
#include <string>

#include "common/program_info.h"
#include "dbtool/cat.h"
#include "dbtool/check.h"
#include "dbtool/command_line.h"
#include "dbtool/compare.h"
#include "dbtool/db_files.h"
#include "dbtool/export.h"
#include "dbtool/list.h"

using common::VersionText;

namespace chorixdb {

namespace {

// The number of faults or differences the command found.
int RunCommand(const Command& command, std::ostream& out, std::ostream& err, bool progress) {
  switch (command.kind) {
    case CommandKind::kHelp:
      out << kUsage;
      return 0;
    case CommandKind::kVersion:
      out << VersionText("chorixdb");
      return 0;
    case CommandKind::kCheck:
      return CheckDirectory(command.dir, command.check, out);
    case CommandKind::kList:
      return ListDatabase(Database(command.dir), command.list, out, err);
    case CommandKind::kCat:
      return CatSong(Database(command.dir), command.song, command.raw, out, err);
    case CommandKind::kExport:
      return ExportDatabase(Database(command.dir),
                            {.outdir = command.other, .progress = progress, .format = command.format}, err);
    case CommandKind::kCompare:
      return CompareDatabases(Database(command.dir), Database(command.other),
                              {.texts_only = command.texts_only, .quiet = command.quiet}, out, err)
          .differences;
  }
  // Every kind returns inside the switch; this only gives a value for one outside the enumeration.
  return 0;
}

}  // namespace

int RunChorixdb(std::span<const std::string_view> args, std::ostream& out, std::ostream& err, bool progress) {
  int status = kExitOk;
  try {
    Command command = ParseCommandLine(args);
    // The count itself would not do as a status: a POSIX parent sees only its low 8 bits, so 256
    // faults would look like 0.
    status = RunCommand(command, out, err, progress && !command.quiet) > 0 ? kExitFaults : kExitOk;
  } catch (const UsageError& e) {
    // UsageError is a plain struct, not a std::exception, so the last handler would not catch it.
    err << "chorixdb: " << e.message << "\nTry 'chorixdb --help' for more information.\n";
    status = kExitError;
  } catch (const DbRefusal& e) {
    err << "chorixdb: " << e.what() << "\n";
    status = kExitFaults;
  } catch (const std::exception& e) {  // a DbError, or a failure of the library
    err << "chorixdb: " << e.what() << "\n";
    status = kExitError;
  }
  // Buffered output may fail only when it is written, so the stream is tested after the flush. A
  // failure here replaces whatever status was set before, even 0.
  out.flush();
  if (!out) {
    err << "chorixdb: cannot write the output\n";
    status = kExitError;
  }
  return status;
}

}  // namespace chorixdb
