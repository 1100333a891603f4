// The version that every program of the package reports for --version.
#pragma once

#include <string_view>

namespace common {

constexpr std::string_view kPackageVersion = "1.3.0";

}  // namespace common
