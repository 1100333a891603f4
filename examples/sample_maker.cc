/*
 * Turns a command line into one output name plus option values, and writes whole output files.
 * Each failure ends in Fail, which prints one message and exits with status 2, so callers get a
 * result only on success. The parser stores the usage text that Fail later takes the program name
 * from, so it has to run before anything else that can report an error.
 */
#include "examples/sample_maker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace examples {
namespace {

// A view, not a copy: the text handed to the parser must stay alive for as long as errors can be
// reported.
std::string_view usage_text;

// Cuts by length, without comparing the prefix: "Usage: mk OUT" loses 7 characters and the rest
// ends at the first blank, giving "mk". The min keeps remove_prefix in range for a shorter or
// still empty text.
std::string_view ProgramName() {
  std::string_view first_line = usage_text.substr(0, usage_text.find('\n'));
  first_line.remove_prefix(std::min(first_line.size(), std::string_view("Usage: ").size()));
  return first_line.substr(0, first_line.find(' '));
}

[[noreturn]] void Fail(std::string_view message, bool with_usage) {
  std::cerr << ProgramName() << ": " << message << "\n";
  if (with_usage) std::cerr << usage_text.substr(0, usage_text.find('\n') + 1);
  std::exit(2);
}

}  // namespace

void SampleUsageError(std::string_view message) { Fail(message, true); }
void SampleError(std::string_view message) { Fail(message, false); }

SampleCommandLine ParseSampleCommandLine(int argc, char** argv, std::string_view usage,
                                         std::initializer_list<std::string_view> options) {
  usage_text = usage;
  SampleCommandLine line;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << usage;
      // Help that could not be written in full must not look like success, hence the flush before
      // choosing the status.
      std::exit(std::cout.flush() ? 0 : 1);
    }
    if (argument.starts_with("-")) {
      bool known = false;
      for (std::string_view option : options) known = known || option == argument;
      if (!known) SampleUsageError("unknown option " + std::string(argument));
      if (i + 1 >= argc) SampleUsageError("missing value of " + std::string(argument));
      // Taking the value here moves i past it, so a value may itself begin with "-". An option
      // given twice keeps its last value.
      line.values[std::string(argument)] = argv[++i];
    } else if (have_output) {
      SampleUsageError("a second output name " + std::string(argument));
    } else {
      line.output = argument;
      have_output = true;
    }
  }
  if (!have_output) SampleUsageError("no output name");
  return line;
}

void WriteSampleFile(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  int error = file != nullptr ? 0 : errno;
  if (file != nullptr) {
    // A short write has to leave error nonzero, so EIO stands in when errno says nothing.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = errno != 0 ? errno : EIO;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. An
    // earlier write error is kept as the cause.
    if (std::fclose(file) != 0 && error == 0) error = errno;
  }
  if (error != 0) SampleError("cannot write " + path.string() + ": " + std::strerror(error));
}

}  // namespace examples
