// The start of tabimprt: both archivers must be found (along PATH, which ends in the
// installed helpers' directory), COMSPEC is kept, and the first argument chooses between
// every *.ZIP of the current directory and the named archives.
#pragma once

#include <string>
#include <vector>

namespace importer {

// Runs the whole program on the arguments (as CommandArguments splits them) and ends it.
[[noreturn]] void RunImporter(const std::vector<std::string>& arguments);

}  // namespace importer
