// The start of the upgrader: banner, backup advice, the two questions, the stored
// version and the chain of steps that leads from it to the current version.
#pragma once

namespace upgrader {

// Clears the screen and writes the banner line, a row of '~' as long as it, and an
// empty line. Every upgrade step starts its screen with it too.
void ShowUpgradeBanner();

// kYes (upgrade --yes) answers both questions Y and passes every key wait.
enum class Answers { kFromKeys, kYes };

// Everything the program does, up to its orderly end; returns the exit code for it: 0
// when upgraded, already current or declined; 1 without a database, with a version no
// step knows, or when another program holds the database. An interrupt that came while
// the chain was held to its end then ends the program instead; failures end it from
// inside with the run-time error report. A chain that an earlier run left unfinished is
// taken up where it stopped. Without a terminal on standard input, one line on
// standard error says the outcome.
int RunUpgrade(Answers answers);

}  // namespace upgrader
