/*
 * Writes the text and then CR LF, without flushing the stream.
 */
#include "tools/report.h"

namespace tools {

void WriteLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

}  // namespace tools
