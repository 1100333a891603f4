// DOS text files by DOS name: lines end in CR LF when written; reading follows
// DosTextReader (common/dos_text.h). Every operation returns a DOS error number.
#pragma once

#include <memory>
#include <string_view>

#include "common/dos_text.h"
#include "common/short_string.h"
#include "platform/dos_file.h"

namespace dos {

class TextFile {
 public:
  int OpenRead(std::string_view dos_name, common::LineEnds ends = common::LineEnds::kCr);
  int Create(std::string_view dos_name);  // an existing file is emptied
  int ReadLine(common::String255& line);  // a read at the end gives an empty line
  bool AtEnd();                           // no byte left, or the next byte is Ctrl-Z
  int Write(std::string_view text);
  int WriteLine(std::string_view text);   // text, then CR LF
  int Close();
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  File file_;
  std::unique_ptr<common::DosTextReader> reader_;
  std::unique_ptr<common::DosTextWriter> writer_;
};

}  // namespace dos
