#include "tools/doscmd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "common/letter_case.h"
#include "platform/dos_name.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/spawn.h"
#include "tools/archive_name.h"
#include "tools/command_tail.h"

using common::SameIgnoringCase;

namespace interrupts = dos::interrupts;

extern char** environ;

namespace tools {
namespace {

std::string_view Extension(std::string_view dos_name) {
  std::string_view last = LastComponent(dos_name);
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

int Refuse(std::string_view why) {
  std::cerr << "DOSCMD: " << why << "\n";
  return kDoscmdFailed;
}

bool IsProgramExtension(std::string_view extension) {
  return SameIgnoringCase(extension, ".COM") || SameIgnoringCase(extension, ".EXE") ||
         SameIgnoringCase(extension, ".BAT");
}

// The host path of the program, found as COMMAND.COM finds it: a name without
// extension as NAME.COM, NAME.EXE or NAME.BAT, all three in the current directory,
// then all three in each PATH entry in turn. Empty with why set when there is none
// or it is a batch file.
std::string FindProgram(const std::string& name, std::string& why) {
  std::string_view extension = Extension(name);
  std::vector<std::string> candidates;
  if (extension.empty()) {
    for (const char* e : {".COM", ".EXE", ".BAT"}) candidates.push_back(name + e);
  } else if (IsProgramExtension(extension)) {
    candidates.push_back(name);
  }
  const dos::FoundProgram found = candidates.empty() ? dos::FoundProgram() : dos::SearchPath(candidates, dos::GetEnv("PATH"));
  if (found.dos_name.empty()) {
    why = "Bad command or file name: " + name;
    return "";
  }
  if (SameIgnoringCase(Extension(found.dos_name), ".BAT")) {
    why = "batch files are not supported: " + found.dos_name;
    return "";
  }
  return found.host_path;
}

// The file descriptor for standard output of the program: the redirection's file
// (created, or an existing one of that DOS name emptied), the null device for NUL, or
// -1 with why set.
int OpenOutput(const std::string& output, std::string& why) {
  std::string host = "/dev/null";
  if (!SameIgnoringCase(output, "NUL")) {
    dos::HostName name = dos::ResolveName(output);
    if (name.parent_missing) {
      why = "path not found: " + output;
      return -1;
    }
    host = name.path;
  }
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) why = "can't create " + output + ": " + std::strerror(errno);
  return fd;
}

int Spawn(const std::string& program, const DosCommand& command, int output_fd, std::string& why) {
  std::vector<std::string> words = command.words;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output_fd >= 0) close(output_fd);
  if (rc != 0) {
    why = "can't run " + command.words.front() + ": " + std::strerror(rc);
    return -1;
  }
  const int status = dos::WaitForChild(pid, pid);
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();  // the program has ended too
  if (status < 0) {
    why = std::string("lost the program: ") + std::strerror(errno);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunCommandTail(std::string_view tail) {
  interrupts::Catch(nullptr);
  interrupts::Hold();
  DosCommand command;
  std::string why = ParseCommandTail(tail, command);
  if (!why.empty()) return Refuse(why);
  std::string program = FindProgram(command.words.front(), why);
  if (program.empty()) return Refuse(why);
  if (interrupts::Pending() != 0) interrupts::EndByInterrupt();  // nothing started yet
  int output_fd = -1;
  if (!command.output.empty() && (output_fd = OpenOutput(command.output, why)) < 0) return Refuse(why);
  int code = Spawn(program, command, output_fd, why);
  return code < 0 ? Refuse(why) : code;
}

}  // namespace tools
