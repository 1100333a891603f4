// The start of the upgrader: banner, backup advice, the two questions, the stored
// version and the chain of steps that leads from it to the current version.
#pragma once

// Clears the screen and writes the banner line, a row of '~' as long as it, and an
// empty line. Every upgrade step starts its screen with it too.
void ShowUpgradeBanner();

// Everything the program does, up to its orderly end; returns the exit code for it (0;
// 1 when another program holds the database), unless an interrupt came while the chain
// was held to its end, which then ends the program. Failures end it from inside with
// the run-time error report. A chain that an earlier run left unfinished is taken up
// where it stopped.
int RunUpgrade();
