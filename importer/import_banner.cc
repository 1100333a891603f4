/*
 * Writes fixed console text, a banner and a usage page, line by line at the cursor.
 */
#include "importer/import_banner.h"

#include "platform/console.h"

namespace console = dos::console;

namespace importer {

namespace {
constexpr char kRule[] = "---------------------------------------------";  // 45 hyphens
}

// The colours are set first so that they are in force when the screen is cleared. A WriteLn added
// or removed here changes the seven lines and the final row 8 that the header promises.
void ShowImportBanner() {
  console::TextColor(7);
  console::TextBackground(0);
  console::ClearScreen();
  console::WriteLn("Chorix OLGA Tablatures Import v1.3 (02/22/1996)");
  console::WriteLn();
  console::WriteLn("Home of OLGA:");
  console::WriteLn(" * ftp.nevada.edu:/pub/guitar");
  console::WriteLn(kRule);
  console::WriteLn("   Chorix song-text database - tablature import");
  console::WriteLn(kRule);
}

// Neither clears nor sets colours, so it goes on below what is shown; its first empty line keeps
// the two apart.
void ShowUsageText() {
  console::WriteLn();
  console::WriteLn("Command line:  TABIMPRT.EXE <OLGA filename>[.ZIP]");
  console::WriteLn();
  console::WriteLn("Examples: TABIMPRT A-CLASS");
  console::WriteLn("          tabimprt g.zip c-class i.zip");
  console::WriteLn("          tabimprt *.zip");
  console::WriteLn();
  console::WriteLn("Be sure to run TABIMPRT in the same directory as your *.ZIP files resides!");
  console::WriteLn();
  console::WriteLn("You must have an environment variable called \"COMSPEC\".");
  console::WriteLn("     example: \"COMSPEC=c:\\dos\\command.com\"");
  console::WriteLn();
  console::WriteLn("Hints: For faster execution, * load SmartDrive (smartdrv)");
  console::WriteLn("                             * be sure that VERIFY=OFF");
  console::WriteLn();
}

}  // namespace importer
