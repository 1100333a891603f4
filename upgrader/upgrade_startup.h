// The start of the upgrader: banner, backup advice, the two questions, the stored
// version and the chain of steps that leads from it to the current version.
#pragma once

// Clears the screen and writes the banner line, a row of '~' as long as it, and an
// empty line. Every upgrade step starts its screen with it too.
void ShowUpgradeBanner();

// Everything the program does, up to its orderly end (the caller then ends it with
// exit code 0, or by the interrupt that came while the chain was held to its end);
// failures end it from inside with the run-time error report. A chain that an earlier
// run left unfinished is taken up where it stopped.
void RunUpgrade();
