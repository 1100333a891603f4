/*
 * Gives libzip members that are deflated already. Libzip drives one callback through stat, open,
 * read and close; the first stat or open reads the whole file and compresses it in memory with
 * libdeflate. The stat names deflate as the method and carries both sizes and the CRC, so that the
 * bytes can be copied as compressed data. Each source owns its Member, while the compressor is
 * shared between them and must outlive them.
 */
#include "tools/pkzip_member.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tools {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], Free>;

// malloc may return null for size 0, which callers would take for exhausted memory, so an empty
// file gets one byte. Unlike new, malloc reports failure as null and does not run the new handler.
Buffer Allocate(std::size_t size) { return Buffer(static_cast<unsigned char*>(std::malloc(size ? size : 1))); }

// The whole file as it is when it is read; false (errno set) when it cannot be read or
// has grown past kWholeFileLimit since it was listed.
bool ReadSmallFile(const std::string& path, Buffer& bytes, std::size_t& size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool read_all = fstat(fd, &st) == 0;
  if (read_all && st.st_size > kWholeFileLimit) {
    errno = EFBIG;
    read_all = false;
  }
  const std::size_t capacity = read_all ? static_cast<std::size_t>(st.st_size) : 0;
  if (read_all) bytes = Allocate(capacity);
  if (read_all && !bytes) {
    errno = ENOMEM;
    read_all = false;
  }
  size = 0;
  while (read_all && size < capacity) {
    const ssize_t n = read(fd, bytes.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file before capacity is a success with the smaller size; bytes appended after
      // the fstat are not read.
      read_all = n == 0;  // shorter now: what is there
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  // close may change errno, which Deflate turns into the libzip error.
  const int saved = errno;
  close(fd);
  errno = saved;
  return read_all;
}

struct Member {
  std::string path;
  mode_t mode;
  Deflater& deflater;
  // Known from the first deflate on.
  std::optional<zip_stat_t> stat;
  Buffer deflated;  // while libzip reads it
  std::size_t offset = 0;
  zip_error_t error;

  Member(std::string p, mode_t m, Deflater& d) : path(std::move(p)), mode(m), deflater(d) { zip_error_init(&error); }
  ~Member() { zip_error_fini(&error); }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  bool Deflate() {
    Buffer bytes;
    std::size_t size = 0;
    if (!ReadSmallFile(path, bytes, size)) {
      zip_error_set(&error, errno == ENOMEM ? ZIP_ER_MEMORY : ZIP_ER_READ, errno);
      return false;
    }
    libdeflate_compressor* compressor = deflater.get();
    const std::size_t bound = compressor ? libdeflate_deflate_compress_bound(compressor, size) : 0;
    deflated = compressor ? Allocate(bound) : nullptr;
    if (!deflated) {
      zip_error_set(&error, ZIP_ER_MEMORY, ENOMEM);
      return false;
    }
    // With a buffer of the computed bound the compressor cannot run out of room, so the result
    // needs no test for 0.
    const std::size_t deflated_size = libdeflate_deflate_compress(compressor, bytes.get(), size, deflated.get(), bound);
    zip_stat_t st;
    zip_stat_init(&st);
    st.size = size;
    st.comp_size = deflated_size;
    st.comp_method = ZIP_CM_DEFLATE;
    st.crc = static_cast<zip_uint32_t>(libdeflate_crc32(0, bytes.get(), size));
    st.valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    stat = st;
    return true;
  }
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  Member& m = *static_cast<Member*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m.error);
      // Compresses on the first request because comp_size and the CRC are not known earlier; later
      // requests are answered from the kept stat.
      if (!st || (!m.stat && !m.Deflate())) return -1;
      *st = *m.stat;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
      // Reuses what a preceding stat request compressed. After a close the buffer is gone, so
      // opening again reads the file anew and replaces the stat as well.
      if (!m.deflated && !m.Deflate()) return -1;
      m.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // With 10000 deflated bytes and a len of 8192 the reads return 8192, 1808 and then 0, which
      // tells libzip that the data has ended.
      const std::size_t n = std::min<std::size_t>(len, m.stat->comp_size - m.offset);
      std::memcpy(data, m.deflated.get() + m.offset, n);
      m.offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      m.deflated.reset();
      return 0;
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // What libzip's own file source and its deflate at level 9 record.
      auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &m.error);
      if (!attributes) return -1;
      attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                           ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      attributes->host_system = ZIP_OPSYS_UNIX;
      // The Unix mode takes the upper 16 bits: a regular file of mode 0100644 (81A4h) gives
      // 81A40000h.
      attributes->external_file_attributes = static_cast<zip_uint32_t>(m.mode) << 16;
      attributes->general_purpose_bit_flags = 0x0002;  // maximum compression
      // The mask covers bits 1 and 2, so bit 1 is set and bit 2 is cleared explicitly.
      attributes->general_purpose_bit_mask = 0x0006;
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&m.error, data, len);
    case ZIP_SOURCE_FREE:
      delete &m;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
    default:
      zip_error_set(&m.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

libdeflate_compressor* Deflater::get() {
  // Allocated on first use and kept for the following members; after a failure the pointer stays
  // null and the next call tries again.
  if (!compressor_) compressor_ = libdeflate_alloc_compressor(9);
  return compressor_;
}

zip_source_t* DeflatedFileSource(zip_t* archive, const std::string& path, mode_t mode, Deflater& deflater) {
  // Until libzip has accepted the source, the unique_ptr owns the Member and frees it when null is
  // returned.
  auto member = std::make_unique<Member>(path, mode, deflater);
  zip_source_t* source = zip_source_function(archive, Callback, member.get());
  if (source) member.release();  // freed by ZIP_SOURCE_FREE
  return source;
}

}  // namespace tools
