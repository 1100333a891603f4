// The progress display of a pass over the partitions: a percentage written in place
// over the "   %" that ends the pass's heading.
#pragma once

#include <cstdint>

namespace upgrader {

// Set to 0 before each pass.
extern std::uint8_t Progress;

// Three backspaces, a leading "0" below 10, the value, "%".
void ShowProgress();
// After a partition is handled: 4 more, except after '@', so that '@' and 'A' both
// show 00% and 'Z' shows 100%.
void AdvanceProgress(char partition);

}  // namespace upgrader
