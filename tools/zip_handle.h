// An open libzip archive that is discarded (closed without writing) when it goes out of
// scope; a successful zip_close hands it over with release().
#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace tools {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// The text of the libzip error code that zip_open reported.
std::string ZipOpenError(int code);

}  // namespace tools
