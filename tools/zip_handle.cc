/*
 * Turns a libzip error code into text, copied before zip_error_fini frees it.
 */
#include "tools/zip_handle.h"

namespace tools {

std::string ZipOpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace tools
