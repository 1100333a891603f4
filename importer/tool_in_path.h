// Whether an archiver can be found the way DOS would start it.
#pragma once

#include <string_view>

namespace importer {

// name is a program's upper-case file name ("PKUNZIP.EXE"). Searches the current
// directory, then each PATH entry; the first existing non-directory candidate counts
// when its full path contains name.
bool ToolInPath(std::string_view name);

}  // namespace importer
