/*
 * Reads one length-prefixed song text from a data file and reports what is wrong with it as a
 * fault in the returned entry. The checks go from the file and the offset to the length and then
 * the coding; the first that fails ends the read, and the fields after it keep their defaults.
 * Looking for coder output in a raw text is a separate step on the finished entry. The description
 * is built from the fault and the fields that the read filled in.
 */
#include "dbtool/song_entry.h"

#include <span>
#include <utility>

#include "dbtool/counted.h"
#include "upgrader/database.h"

using compressor::DecodeError;
using compressor::DecompressEntry;
using compressor::DescribeDecodeError;
using upgrader::GetLe32;

namespace chorixdb {

namespace {

// Gives a view and no copy, so the bytes of text must outlive its use.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

SongEntry ReadSongEntry(const InputFile* data, WindowReader* window, std::int64_t offset, TextForm form,
                        bool decode) {
  SongEntry entry;
  entry.offset = offset;
  entry.form = form;
  if (data == nullptr) {
    entry.fault = EntryFault::kNoDataFile;
    return entry;
  }
  if (offset < 0) {
    entry.fault = EntryFault::kNegativeOffset;
    return entry;
  }
  // The length field must fit whole before the window is asked for it: in a file of 1000 bytes,
  // offset 996 passes and 997 does not.
  if (offset + 4 > data->size()) {
    entry.fault = EntryFault::kPastEnd;
    return entry;
  }
  entry.stored = GetLe32(window->Bytes(offset, 4).data());
  // end() means something only once stored is set. With offset 1200 and 30 bytes stored it is
  // 1234, which may equal the file size but not exceed it.
  if (entry.end() > data->size()) {
    entry.fault = EntryFault::kRunsPastEnd;
    return entry;
  }
  std::size_t limit = form == TextForm::kRaw ? kMaxText : kMaxPayload;
  // Tested before the payload is copied, so a damaged length cannot ask for more than the limit. A
  // negative length would turn into a huge size here and be refused too.
  if (static_cast<std::size_t>(entry.stored) > limit) {
    entry.fault = EntryFault::kTooLong;
    return entry;
  }
  entry.payload = std::string(window->Bytes(offset + 4, static_cast<std::size_t>(entry.stored)));
  switch (form) {
    case TextForm::kRaw:
      entry.text = entry.payload;
      break;
    case TextForm::kCompressed:
      // The fault stays kNone and text stays empty, so after a read with decode false, kNone says
      // only that the payload could be read.
      if (!decode) break;
      entry.decode = DecompressEntry(AsBytes(entry.payload), kMaxText);
      if (!entry.decode.ok()) {
        entry.fault = EntryFault::kBadStream;
        break;
      }
      entry.text = std::move(entry.decode.text);
      // A moved-from string has no defined content; clearing it makes sure that the text is held
      // once, in entry.text.
      entry.decode.text.clear();
      break;
    case TextForm::kUnknown:
      entry.fault = EntryFault::kUnknownForm;
      break;
  }
  return entry;
}

void RejectCoderOutput(SongEntry& entry) {
  // Needs the text that ReadSongEntry filled in, so it runs after it. An entry with an earlier
  // fault keeps that fault, and payload still holds the bytes once text is cleared.
  if (entry.form == TextForm::kRaw && entry.fault == EntryFault::kNone && IsCompressedStream(entry.text)) {
    entry.fault = EntryFault::kCoderOutput;
    entry.text.clear();
  }
}

std::string DescribeEntryFault(const SongEntry& entry, const InputFile* data) {
  std::string at = std::to_string(entry.offset);
  // data may be null for kNoDataFile, whose message does not use the file's name.
  std::string file = data ? data->dos_name() + " (" + Counted(data->size(), "byte", "bytes") + ")" : "";
  switch (entry.fault) {
    case EntryFault::kNone:
      return "no fault";
    case EntryFault::kNoDataFile:
      return "points into a data file that is missing";
    case EntryFault::kNegativeOffset:
      return "DataOffset " + at + " is negative";
    case EntryFault::kPastEnd:
      return "DataOffset " + at + " lies past the end of " + file;
    case EntryFault::kRunsPastEnd:
      return "the entry at " + at + " holds " + Counted(entry.stored, "byte", "bytes") + " and runs past the end of " +
             file + ": its payload is cut short";
    case EntryFault::kTooLong:
      // The figures in these messages are kMaxText and kMaxPayload written out, and must change
      // with them.
      return "the entry at " + at + " holds " + Counted(entry.stored, "byte", "bytes") + ", more than " +
             (entry.form == TextForm::kRaw ? "a song text may hold (64000)"
                                           : "a text of 64000 bytes compresses to (96000)");
    case EntryFault::kBadStream:
      // A text over the limit is stored as kBadStream too, so the decoder's own error tells it
      // from a damaged stream.
      if (entry.decode.error == DecodeError::kTextTooLong)
        return "the entry at " + at + " decodes to more than 64000 bytes";
      return "the entry at " + at + " is no valid compressed stream: " +
             std::string(DescribeDecodeError(entry.decode.error)) + " (code " +
             std::to_string(entry.decode.code_number) + ")";
    case EntryFault::kUnknownForm:
      return "the entry at " + at + " cannot be read: the version is not known";
    case EntryFault::kCoderOutput:
      return "the entry at " + at +
             " is a compressed stream, though the version stores texts uncompressed: compressed by an upgrade "
             "that did not finish (running upgrade again completes it)";
  }
  return "unknown fault";
}

bool IsCompressedStream(std::string_view text) {
  // The test is a full decoding, with the cost of one.
  return !text.empty() && DecompressEntry(AsBytes(text), kMaxText).ok();
}

}  // namespace chorixdb
