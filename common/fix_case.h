// The two capitalisation rules of stored group, album and song names. Both change the
// name in place, may shorten it (leading and trailing blanks go) and cannot fail.
#pragma once

#include <cstddef>

#include "common/short_string.h"

namespace common {

// The current rule: FixCaseBasic with '*' and ':' as further word delimiters, then
// RomanPass, which puts words made only of the letters I, V and X into capitals.
void FixCase(String255& name);
// The older rule, used by the first upgrade step.
void FixCaseBasic(String255& name);
// The second pass of FixCase over the first length characters that pass one left.
void RomanPass(String255& name, std::size_t length);

}  // namespace common
