// A count with its noun: "1 song", "2 songs", "1 text differs", "0 texts differ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chorixdb {

// n, a blank, and one when n is 1, else many.
std::string Counted(std::int64_t n, std::string_view one, std::string_view many);

}  // namespace chorixdb
