// The names pass: every group, album and song name of the database re-capitalised with
// one rule and stored back in place.
#pragma once

#include "common/short_string.h"

using CaseRule = void (*)(String255& name);

// Partitions that an earlier run of the chain finished are passed over (their progress
// is still shown).
void RecaseNames(CaseRule rule);
