// doscmd: the command interpreter that the importer names in COMSPEC. The arguments
// are the command tail; several are joined with blanks, so it can be typed by hand.
#include <string>

#include "tools/doscmd.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tools::RunCommandTail(tail);
}
