// A conversion run and the interrupts SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, kill,
// a closed terminal). From the start of the first run they are held: a signal is
// remembered, the archiver command under way is ended (with everything it started),
// and the run stops at the next command or at its end. Stopping ends the run as its
// normal end does: the work directories "$", "$\b" and "conv" and the listings are
// removed, the terminal is restored, and the program ends by the signal. The import
// archive is never touched: the packer writes it whole or not at all. A run-time error
// during a run removes them the same way once its report is out.
#pragma once

#include <string_view>

namespace importer {

// Before a run makes its first work directory, with the names of its listings; the
// current directory is its start directory. A signal that came before ends the
// program here.
void BeginRun(std::string_view group_listing, std::string_view tablature_listing);

// Where a run may stop (before and after each archiver command) and where the program
// ends: when a signal came, removes what the run under way left and ends the program
// by that signal.
void StopIfInterrupted();

// After the run's normal end: nothing of it is left to remove. Then StopIfInterrupted.
void FinishRun();

}  // namespace importer
