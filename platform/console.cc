#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos_error.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace dos::console {
namespace {

Screen screen;
Terminal terminal;
keyboard::Keyboard keys(STDIN_FILENO);
// CHORIX_SCREEN_LOG made absolute; "-" for standard error; empty for no log.
std::string log_path;
std::string logged_rows;  // the rows of the last snapshot, or of the screen at the start

void Show() { terminal.Show(screen); }

std::string RowsOf(const std::string& snapshot) { return snapshot.substr(snapshot.find('\n') + 1); }

// Appends one snapshot. The log is a transcript for tests and users: when it cannot
// be written the program goes on without it.
void Log(const std::string& snapshot) {
  const bool to_stderr = log_path == "-";
  int fd = to_stderr ? STDERR_FILENO : open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  logged_rows = RowsOf(snapshot);
  for (std::string_view rest = snapshot; !rest.empty();) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!to_stderr) close(fd);
}

void LogSnapshot(const char* event) {
  if (!log_path.empty()) Log(screen.Snapshot(event));
}

void RestoreTerminal() {
  terminal.Restore();
  keys.RestoreMode();
}

// Runs once, on dos::EndProgram or on a return from main.
void EndConsole() {
  static bool ended = false;
  if (ended) return;
  ended = true;
  Show();
  LogSnapshot("exit");
  RestoreTerminal();
  if (terminal.was_cut()) {
    terminal.LeaveBelow();
    std::string note = std::string(program_invocation_short_name) +
                       ": the terminal was smaller than 80x25 and showed only part of the screen\n";
    if (write(STDERR_FILENO, note.data(), note.size()) < 0) return;  // nothing else to do
  }
}

// The run-time error report appears where DOS showed it: on the screen, at the cursor.
// That is only so when standard output is the terminal; redirected, it goes to the
// file alone and the screen stays as it was.
bool ShowReport(std::string_view report) {
  if (!terminal.is_open() || !terminal.IsStandardOutput()) return false;
  screen.Put(report);
  Show();
  return true;
}

}  // namespace

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  screen.SetBackground(0);
  screen.SetTextColor(7);
  screen.Clear();
  // Absolute, since the programs change directories while they run.
  if (const char* path = std::getenv("CHORIX_SCREEN_LOG"); path && *path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    log_path = error || std::string_view(path) == "-" ? path : absolute.string();
    logged_rows = RowsOf(screen.Snapshot(""));
  }
  bool raw = keys.EnterRawMode();
  keys.OnInterrupted(Show);  // a resize while waiting for a key draws anew
  if (terminal.Open() || raw) interrupts::Catch(RestoreTerminal);
  dos::OnProgramEnd(EndConsole);
  std::atexit(EndConsole);
  dos::SetReportSink(ShowReport);
  Show();
}

void ClearScreen() {
  // What is about to go is logged unless the log has it already, so a run over several
  // archives keeps each one's last screen.
  if (!log_path.empty()) {
    const std::string going = screen.Snapshot("clear");
    if (RowsOf(going) != logged_rows) Log(going);
  }
  screen.Clear();
  Show();
}

void TextColor(int color) { screen.SetTextColor(color); }
void TextBackground(int color) { screen.SetBackground(color); }

void GotoXY(int column, int row) {
  screen.MoveTo(column, row);
  Show();
}

int WhereX() { return screen.column(); }
int WhereY() { return screen.row(); }

void ClrEol() {
  screen.ClearToEndOfRow();
  Show();
}

void Write(std::string_view text) {
  dos::CheckIo();
  screen.Put(text);
  Show();
}

void Write(char c) { Write(std::string_view(&c, 1)); }

void WriteLn(std::string_view text) {
  dos::CheckIo();
  screen.Put(text);
  screen.Put("\r\n");
  Show();
}

char ReadKey() {
  if (!keys.SecondCodeWaiting()) {
    Show();
    LogSnapshot("key");
  }
  return keys.ReadKey();
}

}  // namespace dos::console
