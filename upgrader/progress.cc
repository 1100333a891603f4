/*
 * Overwrites the last three characters on the console with a shared percentage counter.
 */
#include "upgrader/progress.h"

#include <string>

#include "platform/console.h"

namespace console = dos::console;

namespace upgrader {

std::uint8_t Progress = 0;

void ShowProgress() {
  console::Write("\b\b\b");
  if (Progress < 10) console::Write('0');
  console::Write(std::to_string(Progress));
  console::Write('%');
}

void AdvanceProgress(char partition) {
  // 26 steps, 'A' to 'Z', leave 104, within eight bits.
  if (partition != '@') Progress = static_cast<std::uint8_t>(Progress + 4);
}

}  // namespace upgrader
