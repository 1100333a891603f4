// Where tabimprt's helpers doscmd, pkunzip and pkzip are. An installed tabimprt
// (<prefix>/bin/tabimprt) has them in <prefix>/libexec/chorix-tools/, off the users'
// PATH; in the build tree they lie beside it.
#pragma once

#include <string>

namespace importer {

// The directory of the helpers (with its final '/'): the installed one,
// <prefix>/libexec/chorix-tools/ where <prefix> is the parent of the directory of this
// program's own executable, when it exists; else the executable's own directory; empty
// when the executable cannot be found.
std::string HelperDirectory();

// Puts the installed helper directory last on PATH (PATH is that directory when it was
// unset or empty), so that the archiver search and doscmd's program search find the
// helpers there while an archiver along PATH still comes first. Without an installed
// helper directory PATH stays as it is.
void AddInstalledHelpersToPath();

}  // namespace importer
