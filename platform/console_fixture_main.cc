// A small console program that the console's tests run on a pipe and on a pseudo-
// terminal: "console_fixture <keys> [fail]" shows a line with CP437 characters, reads
// that many keys and shows their codes, and with "fail" ends on a pending failure.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  console::Init();
  console::Write("Hello ");
  console::Write('\xE1');       // sharp s
  console::WriteLn("\xCD\xCD");  // double horizontal line
  const int keys = argc > 1 ? std::atoi(argv[1]) : 0;
  for (int i = 0; i < keys; ++i) {
    console::Write(std::to_string(static_cast<unsigned char>(console::ReadKey())) + ' ');
  }
  console::WriteLn();
  if (argc > 2 && std::string_view(argv[2]) == "fail") {
    dos::LeavePending(dos::kFileNotFound, "Fixture, open DATA\\album.T");
    console::Write("never shown");
  }
  dos::EndProgram(0);
}
