/*
 * Maps the export formats to names and extensions through one table and turns a stored song into
 * the bytes of its file. Plain text is converted directly, while the two song formats are built
 * from a heading and a parsed SongSheet.
 */
#include "dbtool/export_format.h"

#include "dbtool/chordpro.h"
#include "dbtool/openlyrics.h"
#include "dbtool/song_sheet.h"
#include "dbtool/utf8_text.h"

namespace chorixdb {

namespace {

struct FormatInfo {
  ExportFormat format;
  std::string_view name, extension;
};

// A new format needs a row here and a branch in FormatSong, which would otherwise write it as
// OpenLyrics.
constexpr FormatInfo kFormats[] = {
    {ExportFormat::kText, "text", ".txt"},
    {ExportFormat::kChordPro, "chordpro", ".cho"},
    {ExportFormat::kOpenLyrics, "openlyrics", ".xml"},
};

const FormatInfo& InfoOf(ExportFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return info;
  // Reached when a format has no row; it then passes for plain text.
  return kFormats[0];
}

}  // namespace

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
  for (const FormatInfo& info : kFormats)
    if (info.name == name) return info.format;
  return std::nullopt;
}

std::string_view FormatName(ExportFormat format) { return InfoOf(format).name; }

std::string_view FormatExtension(ExportFormat format) { return InfoOf(format).extension; }

std::string FormatSong(ExportFormat format, std::string_view title, std::string_view id, std::string_view text) {
  if (format == ExportFormat::kText) return TextFileUtf8(text);
  std::string heading = NameUtf8(title);
  // True for an empty heading as well as for one of blanks, so three blanks with id "A:12" become
  // "A:12".
  if (heading.find_first_not_of(' ') == std::string::npos) heading = id;
  SongSheet sheet = ReadSongSheet(text);
  return format == ExportFormat::kChordPro ? ChordProText(heading, sheet) : OpenLyricsDocument(heading, sheet);
}

}  // namespace chorixdb
