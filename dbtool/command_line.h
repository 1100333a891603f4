// The command line of chorixdb: COMMAND [OPTIONS] [ARGUMENTS] [DIR].
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dbtool/cat.h"
#include "dbtool/check.h"
#include "dbtool/export_format.h"
#include "dbtool/list.h"

namespace chorixdb {

enum class CommandKind { kHelp, kVersion, kCheck, kList, kCat, kExport, kCompare };

struct Command {
  CommandKind kind = CommandKind::kHelp;
  std::string dir = ".";           // the Chorix directory (compare: OLD)
  std::string other;               // export: OUTDIR; compare: NEW
  ListOptions list;
  CheckOptions check;
  SongAddress song{'@', 0};
  bool raw = false;
  bool texts_only = false;
  bool quiet = false;  // faults and errors only: no summary, no progress
  ExportFormat format = ExportFormat::kText;
};

// A command line that asks for nothing sensible; its message names the fault.
struct UsageError {
  std::string message;
};

// The arguments after the program name; a UsageError is thrown for a wrong one.
Command ParseCommandLine(std::span<const std::string_view> args);

extern const std::string_view kUsage;

}  // namespace chorixdb
