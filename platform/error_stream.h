// Standard error, written whole: the programs' lines for users and scripts there.
#pragma once

#include <string_view>

namespace dos {

// Writes text to standard error, on through interruptions by signals (held ones
// included); what cannot be written is dropped, as there is nowhere left to say it.
void WriteToStderr(std::string_view text);

}  // namespace dos
