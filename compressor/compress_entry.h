// The song-text compressor on its data file: an appender opened on an existing file
// appends one LZW-coded entry per call at the file's end (the 4-byte little-endian
// payload length N, then the N-byte payload) and says where it counted the entry and
// what failed.
//
//   EntryAppender out("DATA\\data.$$$", {.hold = true, .gather = true});
//   for (each text) {
//     AppendResult r = out.Append(text);  // r.offset, r.length, r.error
//     if (r.error != 0) ...;              // with gathering, out.lost_at() tells where
//   }
//   std::uint16_t error = out.Close();    // a gathered write may fail only here
//
// File failures never end the program here: each call hands back the DOS error number
// of its most recent failed file operation (2 file not found, 3 path not found, 5
// access denied, 101 failed write, ...), 0 when all of them succeeded. Writing and
// patching go by the file's own size: an entry always lands at the file's end, and its
// length field is found again from the end; the offsets handed back only count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/short_string.h"
#include "compressor/lzw_coder.h"
#include "platform/dos_file.h"

struct AppendOptions {
  // Keeps the file open from construction to Close, instead of opening and closing it
  // for each entry; the bytes and the errors handed back are the same. Each entry is in
  // the file when its call returns.
  bool hold = false;
  // With hold: the entries gather in a buffer of 256 KiB, written when it is full and
  // at Close, one write for many entries. A failed write is reported by the call or the
  // Close that makes it, which may come after the entry whose bytes it lost (lost_at
  // tells where); the file's bytes from there on are then undefined. Nothing gathers
  // when the file could not be opened.
  bool gather = false;
  // Where the first entry is counted to start; each later one starts where the one
  // before ends. For a file that holds no entries yet, 0.
  std::int32_t first_offset = 0;
};

struct AppendResult {
  std::int32_t offset = 0;  // where the entry is counted to start: its length field
  std::int32_t length = 0;  // the payload length N
  std::uint16_t error = 0;  // the DOS error number of the call's last failed file operation
  std::int32_t end() const { return offset + 4 + length; }  // where the next entry is counted to start
};

class EntryAppender {
 public:
  // name: the data file, which must exist (cut at 40 characters). With hold the file
  // is opened here; open_error says how that went.
  explicit EntryAppender(std::string_view name, AppendOptions options = {});
  ~EntryAppender();
  EntryAppender(const EntryAppender&) = delete;
  EntryAppender& operator=(const EntryAppender&) = delete;

  // The failure of the open of a held file (which every call then reports), 0 when
  // there was none or the file is not held.
  std::uint16_t open_error() const { return open_error_; }

  // Appends one entry for text (at most 64000 bytes; only read). Ends the program with
  // run-time error 203 when the string table cannot be allocated. next, when given, is
  // the text of the next call, left unchanged until then: the coder makes a start on it
  // (LzwCoder::Code), which makes the two calls faster; the bytes are the same.
  AppendResult Append(std::span<const char> text, std::span<const char> next = {});

  // The offset of the first byte that a gathered write could not put in the file, or -1.
  std::int64_t lost_at() const { return lost_at_; }
  // Asks the disk to start writing what the held file has received since the last such
  // call, so that a sync of the file later finds most of it written. Changes nothing else.
  void StartWriteback();
  // Writes what is gathered and closes a held file; returns the last failure of that, 0
  // when there was none. Does nothing more after the first call.
  std::uint16_t Close();

 private:
  // The file that receives the entries, open for a held file from construction to
  // Close, else within one call.
  struct DataFile {
    dos::File file;
    int open_failure = 0;  // why the file could not be opened, 0 when it is open
    // The file's size, which is also its position: only this program writes the file
    // while it is open, and a failed write sets it from the file again.
    std::int64_t end = 0;
    bool end_known = false;
  };

  // The entry's procedure, in the order a call takes it (the coding in between).
  void BeginEntry();
  void FinishEntry(std::int32_t length);

  void NoteIoError(int code) {
    if (code != 0) io_status_ = static_cast<std::uint16_t>(code);
  }
  template <class Op>
  int FileOp(Op op);
  void OpenData();
  void GoToEnd();
  bool AppendBytes(std::span<const char> bytes);
  bool Gathers() const { return gathered_ != nullptr; }
  bool FlushGathered();
  void Gather(std::span<const char> bytes);
  void PatchGathered(const std::array<char, 4>& length);
  bool WriteWaiting();
  void WriteToDataFile(std::span<const char> block);
  void PatchFromTheEnd(const std::array<char, 4>& length, std::int32_t payload_length);

  LzwCoder coder_;
  ShortString<40> name_;
  bool hold_;
  DataFile data_;
  std::uint16_t open_error_ = 0;
  std::int32_t output_pos_;          // where the next entry is counted to start
  std::uint16_t io_status_ = 0;      // the call's last failure
  std::int64_t written_back_ = 0;    // the held file's bytes before this are on their way to the disk
  // Entries gathered for the held file, up to Close; none when not gathering.
  static constexpr std::size_t kGatherSize = 256 * 1024;
  std::unique_ptr<char[]> gathered_;
  std::size_t gathered_bytes_ = 0;
  std::int64_t lost_at_ = -1;  // the offset of the first byte a gathered write lost

  // The entry's bytes go to the file one block behind the coder: the placeholder and the
  // block last handed over wait here, so that an entry whose payload is one block (every
  // song-sized one) goes out in one write with its length already in place.
  std::array<char, 4> placeholder_{};
  std::array<char, 4 + kChunkSize> waiting_{};
  std::size_t waiting_bytes_ = 0;
  bool placeholder_waits_ = false;
  std::int64_t field_at_ = 0;  // the offset of the entry's length field
};
