// The four upgrade steps, each taking the database one version further. Each draws its
// own screen under the banner, does its work, rewrites the version file and returns
// after the user has pressed a key.
#pragma once

void UpgradeBetaTo10();  // compresses every song text, then names under FixCaseBasic
void Upgrade10To11();    // names under FixCase
void Upgrade11To12();    // the version file only
void Upgrade12To13();    // flags partition T for a rebuild by the main program

// For a run that takes up a chain after the names pass of Upgrade10To11 had begun: the
// album record buffer as that pass left it in the earlier run (the last album record of
// the last partition with records that it handled), since the marker record takes
// bytes 12 to 78 from it.
void RestoreAlbumBuffer();

// "*** Press any key ***", then one key; a function or cursor key's second code is
// taken too. Nothing is echoed and the line is not ended.
void WaitForKey();
// From here on every key wait passes without reading a key (upgrade --yes).
void PassKeyWaits();
