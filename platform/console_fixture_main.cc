// A small console program that the console's tests run on a pipe and on a pseudo-
// terminal: "console_fixture <keys> [cd=DIR] [wide] [fail]" shows a line with CP437
// characters, (changes to DIR,) with "wide" fills row 2 and writes "bottom" on row 25,
// reads that many keys and shows their codes (from row 3 with "wide"), and with "fail"
// ends on a pending failure.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"

namespace console = dos::console;

int main(int argc, char** argv) {
  console::Init();
  auto option = [&](std::string_view name) -> const char* {
    for (int i = 2; i < argc; ++i) {
      if (std::string_view(argv[i]).starts_with(name)) return argv[i] + name.size();
    }
    return nullptr;
  };
  if (const char* dir = option("cd=")) {
    if (chdir(dir) != 0) return 1;
  }
  console::Write("Hello ");
  console::Write('\xE1');       // sharp s
  console::WriteLn("\xCD\xCD");  // double horizontal line
  if (option("wide")) {
    for (int column = 1; column <= 80; ++column) console::Write(static_cast<char>('0' + column % 10));
    console::GotoXY(1, 25);
    console::Write("bottom");
    console::GotoXY(1, 3);
  }
  const int keys = argc > 1 ? std::atoi(argv[1]) : 0;
  for (int i = 0; i < keys; ++i) {
    console::Write(std::to_string(static_cast<unsigned char>(console::ReadKey())) + ' ');
  }
  console::WriteLn();
  if (option("fail")) {
    dos::LeavePending(dos::kFileNotFound, "Fixture, open DATA\\album.T");
    console::Write("never shown");
  }
  dos::EndProgram(0);
}
