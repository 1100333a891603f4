// What the archivers print: DOS text lines (CR LF), as the importer reads them back.
#pragma once

#include <ostream>
#include <string_view>

namespace tools {

void WriteLine(std::ostream& out, std::string_view text);

}  // namespace tools
