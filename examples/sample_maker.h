// What the sample makers share: a command line of one output name and options that take
// a value, in any order, and output files whose failures are reported, not thrown.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace examples {

struct SampleCommandLine {
  std::string output;
  std::map<std::string, std::string, std::less<>> values;  // each option given, with its value
};

// usage: the whole usage text, its first line "Usage: PROGRAM ...". "--help" or "-h"
// anywhere prints it on standard output and exits 0. An option not among options, one
// without its value, no output name or a second one is a usage error.
SampleCommandLine ParseSampleCommandLine(int argc, char** argv, std::string_view usage,
                                         std::initializer_list<std::string_view> options);

// "PROGRAM: message" and, for a usage error, the usage's first line, on standard error;
// exit status 2: for a wrong command line, a path in the way, any failure. PROGRAM is
// taken from the usage that ParseSampleCommandLine was given.
[[noreturn]] void SampleUsageError(std::string_view message);
[[noreturn]] void SampleError(std::string_view message);

// Creates or replaces path with bytes; a failure is an error naming its cause.
void WriteSampleFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace examples
