/*
 * Locates the helpers from where the running executable lies. InstalledHelpers makes the one
 * decision; HelperDirectory falls back to the executable's own directory,
 * AddInstalledHelpersToPath to doing nothing.
 */
#include "importer/helper_programs.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/environment.h"

namespace importer {

namespace {

namespace fs = std::filesystem;

// Empty when the kernel cannot say (no /proc).
fs::path OwnDirectory() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path();
}

std::string WithSlash(const fs::path& dir) { return dir.empty() ? "" : dir.string() + "/"; }

fs::path InstalledHelpers() {
  const fs::path own = OwnDirectory();
  if (own.empty()) return {};
  // /opt/x/bin/tabimprt gives own = /opt/x/bin, so this is /opt/x/libexec/chorix-tools.
  const fs::path helpers = own.parent_path() / "libexec" / "chorix-tools";
  std::error_code error;
  return fs::is_directory(helpers, error) ? helpers : fs::path();
}

}  // namespace

std::string HelperDirectory() {
  const fs::path installed = InstalledHelpers();
  return WithSlash(installed.empty() ? OwnDirectory() : installed);
}

void AddInstalledHelpersToPath() {
  const fs::path helpers = InstalledHelpers();
  if (helpers.empty()) return;
  const std::string path = dos::GetEnv("PATH");
  // An empty PATH is replaced: a leading ":" would be an empty entry, which stands for the current
  // directory.
  setenv("PATH", (path.empty() ? helpers.string() : path + ":" + helpers.string()).c_str(), 1);
}

}  // namespace importer
