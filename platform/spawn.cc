#include "platform/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"

extern char** environ;

namespace dos {

int Exec(std::string_view dos_program, std::string_view tail, int& exit_code) {
  HostName host = ResolveProgram(dos_program);
  struct stat st;
  if (stat(host.path.c_str(), &st) != 0) return ErrorFromErrno(errno, host.parent_missing);
  if (!S_ISREG(st.st_mode) || access(host.path.c_str(), X_OK) != 0) return kAccessDenied;

  // The program itself, never a shell: the tail reaches it untouched, as one argument;
  // an empty tail is no argument at all.
  std::string program = host.path;
  std::string argument(tail);
  std::vector<char*> argv{program.data()};
  if (!argument.empty()) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);  // what this program has written comes before the child's output
  pid_t pid = 0;
  if (int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ))
    return ErrorFromErrno(err, host.parent_missing);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return ErrorFromErrno(errno);
  exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return 0;
}

}  // namespace dos
