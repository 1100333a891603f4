// The names pass: every group, album and song name of the database re-capitalised with
// one rule and stored back in place.
#pragma once

#include "common/short_string.h"

using CaseRule = void (*)(String255& name);

// Partitions that an earlier run of the chain finished are passed over (their progress
// is still shown).
void RecaseNames(CaseRule rule);

// For a run that takes up a chain stopped in a names pass at partition index: the
// partition's record files are put back from their saved copy, if one was taken, so
// that the pass does it again from its old names.
void RecoverRecase(int index);
