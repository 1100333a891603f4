// One conversion at a time in a directory: two runs there would share the work
// directories and the listings, and each would pack or delete the other's files.
#pragma once

namespace importer {

// Takes an exclusive lock on the current directory (the start directory) for the rest
// of the program and of the commands it starts, once; later calls answer as the first
// did. False when another
// tabimprt holds it. A file system that has no locks (or a directory that cannot be
// opened) gives true: the run goes on unguarded, as before.
bool LockStartDirectory();

}  // namespace importer
