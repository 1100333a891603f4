// pkzip: the compressor that the importer runs through doscmd.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/pkzip.h"

int main(int argc, char** argv) {
  // Each member's deflate state (about 270 KiB at level 9) is allocated and freed in
  // turn. With glibc's defaults each is fresh memory from the kernel (mapped, or the heap
  // top grown and trimmed back), paid for in page faults: some 36 per member.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  int code = tools::RunPkzip(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  return std::cout ? code : tools::kZipError;
}
