// The formats of `export --format`: plain text, ChordPro and OpenLyrics, each a file
// per song under the same name with its own extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chorixdb {

enum class ExportFormat { kText, kChordPro, kOpenLyrics };

// "text", "chordpro" or "openlyrics".
std::optional<ExportFormat> ParseExportFormat(std::string_view name);
std::string_view FormatName(ExportFormat format);
// ".txt", ".cho" or ".xml".
std::string_view FormatExtension(ExportFormat format);

// The bytes of a song's file: title and text as stored (code page 437). A song whose
// title is empty or blank is titled by id ("A:12"), since both song formats want one.
std::string FormatSong(ExportFormat format, std::string_view title, std::string_view id, std::string_view text);

}  // namespace chorixdb
