// The DOS text reader and writer on arbitrary bytes, held against the line rules
// written out plainly here: a line ends at CR (an LF right behind it belongs to the
// line end; any other LF is an ordinary character, or under LineEnds::kCrOrLf a line end
// of its own), Ctrl-Z ends the file, a line is cut to 255 characters and the rest of it
// passed over, a read at the end gives an empty line. What the reader gives, written
// with the writer, is those lines with CR LF, and reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_text.h"
#include "common/short_string.h"
#include "tests/fuzz/fuzz_support.h"

using common::DosTextReader;
using common::DosTextWriter;
using common::LineEnds;
using common::String255;

namespace {

std::vector<std::string> LinesByTheRules(std::string_view bytes, LineEnds ends) {
  std::vector<std::string> lines;
  bytes = bytes.substr(0, bytes.find('\x1A'));
  while (!bytes.empty()) {
    std::size_t end = bytes.find_first_of(ends == LineEnds::kCr ? "\r" : "\r\n");
    std::string_view line = bytes.substr(0, end);
    lines.emplace_back(line.substr(0, 255));
    if (end == std::string_view::npos) break;
    const bool cr = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    if (cr && !bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  }
  return lines;
}

// A file in memory holding bytes, positioned at its start.
int MemoryFile(std::string_view bytes) {
  int fd = memfd_create("dos_text_fuzz", 0);
  fuzz::Require(fd >= 0, "memfd_create");
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    fuzz::Require(n > 0, "write to the memory file");
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<std::string> ReadAll(int fd, LineEnds ends) {
  DosTextReader reader(fd, ends);
  std::vector<std::string> lines;
  String255 line;
  while (!reader.AtEnd()) {
    fuzz::Require(reader.ReadLine(line) == 0, "a read from memory does not fail");
    lines.push_back(line.str());
  }
  line.Append('x');
  fuzz::Require(reader.ReadLine(line) == 0 && line.empty(), "a read at the end gives an empty line");
  fuzz::Require(reader.AtEnd(), "the end stays the end");
  return lines;
}

std::string ReadBack(int fd) {
  std::string bytes;
  lseek(fd, 0, SEEK_SET);
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

// Reads bytes under one rule of line ends and checks the lines, then writes them.
void CheckLines(std::string_view bytes, LineEnds ends) {
  int in = MemoryFile(bytes);
  const std::vector<std::string> lines = ReadAll(in, ends);
  close(in);
  fuzz::Require(lines == LinesByTheRules(bytes, ends), "the reader follows the line rules");

  int out = memfd_create("dos_text_fuzz_out", 0);
  fuzz::Require(out >= 0, "memfd_create");
  std::string expected;
  {
    DosTextWriter writer(out);
    for (const std::string& line : lines) {
      fuzz::Require(writer.WriteLine(line) == 0, "a write to memory does not fail");
      expected += line + "\r\n";
    }
    fuzz::Require(writer.Flush() == 0, "a flush to memory does not fail");
  }
  fuzz::Require(ReadBack(out) == expected, "every written line ends in CR LF, nothing added");
  lseek(out, 0, SEEK_SET);
  fuzz::Require(ReadAll(out, ends) == lines, "written lines read back the same");
  close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckLines(bytes, LineEnds::kCr);
  CheckLines(bytes, LineEnds::kCrOrLf);
  return 0;
}
