// The work directories "$", "$\b" and "conv" told apart from a user's own directories
// of those names: the run puts a hidden marker file into each one it uses (the
// directory search and the packer pass it over), so that one left by an earlier run
// (killed, or cut off by a power loss) is emptied before use, and a user's directory
// holding anything is never packed or emptied.
#pragma once

#include <string>
#include <string_view>

namespace importer {

// The DOS name of the first work directory in the way: not the importer's and not
// empty, or the importer's holding a directory it never makes. Empty when none is.
// Reads only; the current directory is the start directory.
std::string WorkDirectoryInTheWay();

// Empties each work directory that an earlier run left (every file, hidden ones and an
// archiver's temporary files included, the marker kept), and deletes the listings that
// its "$" names. Checked: a file that cannot be deleted ends the program with the
// run-time error report.
void EmptyLeftWorkDirectories();

// Deletes a listing of the run's when it is there (checked).
void DeleteListing(const std::string& dos_name);

// Marks the work directory dos_name (relative to the current directory) as the run's
// (checked). The marker of "$" names the run's listings (listings: their DOS names, each
// ended by a line end).
void MarkWorkDirectory(std::string_view dos_name, std::string_view listings = "");
// Removes the empty work directory dos_name, its marker last: when the directory cannot
// be removed it keeps its marker. Answers the DOS error number (0 when removed).
int RemoveWorkDirectory(std::string_view dos_name);

// For a run that is cut off: when the work directory dos_name bears the marker, deletes
// every file in it (hidden ones and what a killed archiver left included; no
// subdirectory) and removes it, the marker last. Whatever cannot be removed stays, and a directory
// without the marker is never the run's to remove.
void RemoveMarkedWorkDirectory(std::string_view dos_name);

}  // namespace importer
