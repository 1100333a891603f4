// upgrade: brings the Chorix database in the current directory up to version 1.3.
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/program_end.h"
#include "upgrader/upgrade_startup.h"

int main() {
  console::Init();
  RunUpgrade();
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();
  dos::EndProgram(0);
}
