// pkunzip -o ZIP DEST SPEC...: extracts the members that match the DOS wildcard specs
// (every member when no spec is given) flat into the existing directory DEST,
// overwriting what was there before (but never a member of the same run: a later one
// whose flat name is taken gets a numbered form of it, see RunNames), and reports each
// extracted member on out in the listing layout that the importer reads
// (listing_layout.h):
//
//   <header lines, none beginning with "Se">
//   Searching ZIP: <ZIP upper-cased, ".ZIP" added when it has no extension>
//     Inflating: <DEST>\<name>␣␣      (" Extracting: " for a stored member)
//   PKUNZIP: (W18) Warning! can't find <SPEC>!
//
// A member that cannot be extracted gets a line "PKUNZIP: (W2n) Warning! can't
// extract <DEST>\<name>: <reason>" in its place; cut at the importer's lead-ins it
// reads as a warning to skip, as W18 does.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tools {

constexpr int kUnzipOk = 0;
constexpr int kUnzipSpecNotFound = 1;  // everything extracted, but a spec matched nothing
constexpr int kUnzipError = 2;         // usage, archive or directory unusable, member failed

int RunPkunzip(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
