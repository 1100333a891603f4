// chorixdb: checks, lists, reads, exports and compares a Chorix database, read-only.
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "dbtool/chorixdb.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return chorixdb::RunChorixdb(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
