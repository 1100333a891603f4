/*
 * Joins a count to its noun, singular for exactly 1.
 */
#include "dbtool/counted.h"

namespace chorixdb {

std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace chorixdb
