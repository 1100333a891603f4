// The files that pkzip adds, each read whole and deflated at once by libdeflate at
// level 9, then handed to libzip as data already compressed, which it copies into the
// archive as it is. libdeflate deflates the importer's files some 1.2 to 2 times as fast
// as zlib at level 9, and no larger. A file above kWholeFileLimit is left to libzip's
// own (zlib) deflate, which streams it, so that pkzip's memory stays bounded.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <string>

struct libdeflate_compressor;

namespace tools {

inline constexpr off_t kWholeFileLimit = 2 << 20;

// One compressor for all the members of a run (made when first needed).
class Deflater {
 public:
  Deflater() = default;
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressor, nullptr when there is no memory for it.
  libdeflate_compressor* get();

 private:
  libdeflate_compressor* compressor_ = nullptr;
};

// A source of the file at path (an ordinary file of at most kWholeFileLimit bytes,
// with the permission bits of mode), deflated when libzip first asks for it and freed
// once libzip has copied it. deflater must outlive the source's use.
zip_source_t* DeflatedFileSource(zip_t* archive, const std::string& path, mode_t mode, Deflater& deflater);

}  // namespace tools
