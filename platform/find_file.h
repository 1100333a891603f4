// Directory search by DOS wildcard and attribute mask. FindFirst takes every match at
// once, in byte order of the names, and FindNext walks that list: the search is
// deterministic, and files created or deleted while it runs do not disturb it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolume = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

struct DirEntry {
  std::string name;       // upper case, in full (not cut to 8.3)
  std::string host_name;  // as the host spells it: in the searched directory, found without a lookup
  std::uint8_t attr = 0;
  std::int64_t size = 0;
};

struct SearchRec {
  DirEntry found;  // the current match
  std::vector<DirEntry> pending;
  std::size_t next = 0;
};

// Hidden, system and directory entries are found only when the mask names their bit;
// ordinary files are always found. The pattern may carry a directory part.
// 0 with a match in rec.found, or kNoMoreFiles, or another DOS error.
int FindFirst(std::string_view pattern, std::uint8_t mask, SearchRec& rec);
int FindNext(SearchRec& rec);

// The attributes a search reports for a host file (see find_file.cc).
std::uint8_t AttributesOf(const std::string& host_path);

}  // namespace dos
