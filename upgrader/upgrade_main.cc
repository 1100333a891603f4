// upgrade: brings the Chorix database in the current directory up to version 1.3.
#include "platform/console.h"
#include "platform/program_end.h"
#include "upgrader/upgrade_startup.h"

int main() {
  console::Init();
  RunUpgrade();
  dos::EndProgram(0);
}
