// The four upgrade steps, each taking the database one version further. Each draws its
// own screen under the banner, does its work, rewrites the version file and returns
// after the user has pressed a key.
#pragma once

void UpgradeBetaTo10();  // compresses every song text, then names under FixCaseBasic
void Upgrade10To11();    // names under FixCase
void Upgrade11To12();    // the version file only
void Upgrade12To13();    // flags partition T for a rebuild by the main program

// "*** Press any key ***", then one key; a function or cursor key's second code is
// taken too. Nothing is echoed and the line is not ended.
void WaitForKey();
