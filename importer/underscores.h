// Group and song names of the listings carry '_' for each blank.
#pragma once

#include <algorithm>
#include <cstddef>

#include "common/short_string.h"

namespace importer {

template <std::size_t N>
void BlanksForUnderscores(common::ShortString<N>& text) {
  std::replace(text.begin(), text.end(), '_', ' ');
}

}  // namespace importer
