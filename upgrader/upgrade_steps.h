// The four upgrade steps, each taking the database one version further. Each draws its
// own screen under the banner, does its work, rewrites the version file and returns
// after the user has pressed a key. last_album is carried along the chain: the last
// album record a names pass of the chain wrote (all zero before any has), which the
// names steps move on and the last step builds the deletion marker record from.
#pragma once

#include "upgrader/database.h"

namespace upgrader {

void UpgradeBetaTo10(AlbumRecord& last_album);  // compresses every song text, then names under FixCaseBasic
void Upgrade10To11(AlbumRecord& last_album);    // names under FixCase
void Upgrade11To12(AlbumRecord& last_album);    // the version file only
void Upgrade12To13(AlbumRecord& last_album);    // flags partition T for a rebuild by the main program

// For a run that takes up a chain after the names pass of Upgrade10To11 had begun: the
// last album record that pass wrote in the earlier run (the last album record of the
// last partition with records that it handled), all zero when the chain has not got
// that far.
AlbumRecord RestoreAlbumBuffer();

// "*** Press any key ***", then one key; a function or cursor key's second code is
// taken too. Nothing is echoed and the line is not ended.
void WaitForKey();
// From here on every key wait passes without reading a key (upgrade --yes).
void PassKeyWaits();

}  // namespace upgrader
