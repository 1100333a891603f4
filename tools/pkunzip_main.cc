// pkunzip: the extractor that the importer runs through doscmd.
#include <iostream>
#include <string>
#include <vector>

#include "tools/pkunzip.h"

int main(int argc, char** argv) {
  int code = tools::RunPkunzip(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  std::cout.flush();
  return std::cout ? code : tools::kUnzipError;
}
