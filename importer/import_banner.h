// The banner that opens every conversion run, and the usage text shown for an empty
// archive name.
#pragma once

namespace importer {

// Light grey on black, cleared screen, seven lines; the cursor ends at column 1, row 8.
void ShowImportBanner();
// Fifteen lines from where the cursor stands.
void ShowUsageText();

}  // namespace importer
