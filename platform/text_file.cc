#include "platform/text_file.h"

#include "platform/dos_error.h"

using common::DosTextReader;
using common::DosTextWriter;
using common::LineEnds;
using common::String255;

namespace dos {

int TextFile::OpenRead(std::string_view dos_name, LineEnds ends) {
  Close();
  if (int err = file_.OpenExisting(dos_name, Access::kRead)) return err;
  reader_ = std::make_unique<DosTextReader>(file_.fd(), ends);
  return 0;
}

int TextFile::Create(std::string_view dos_name) {
  Close();
  if (int err = file_.Create(dos_name)) return err;
  writer_ = std::make_unique<DosTextWriter>(file_.fd());
  return 0;
}

// Reading a file opened for writing, or writing one opened for reading, is refused as
// DOS refuses it on a handle without that access.
int TextFile::ReadLine(String255& line) {
  line.Clear();
  if (!reader_) return kAccessDenied;
  return ErrorFromErrno(reader_->ReadLine(line));
}

bool TextFile::AtEnd() { return !reader_ || reader_->AtEnd(); }

int TextFile::Write(std::string_view text) {
  if (!writer_) return kAccessDenied;
  return ErrorFromErrno(writer_->Write(text));
}

int TextFile::WriteLine(std::string_view text) {
  if (!writer_) return kAccessDenied;
  return ErrorFromErrno(writer_->WriteLine(text));
}

int TextFile::Close() {
  int err = 0;
  if (writer_) {
    err = ErrorFromErrno(writer_->Flush());
    writer_.reset();
  }
  reader_.reset();
  int close_err = file_.Close();
  return err ? err : close_err;
}

}  // namespace dos
