/*
 * Looks a program up along PATH, then compares case-sensitively, so name must have the case that
 * ExpandFullPath yields.
 */
#include "importer/tool_in_path.h"

#include <string>

#include "platform/dos_name.h"
#include "platform/environment.h"

namespace importer {

bool ToolInPath(std::string_view name) {
  std::string candidate = dos::SearchPath(name, dos::GetEnv("PATH"));
  if (candidate.empty()) return false;
  return dos::ExpandFullPath(candidate).find(name) != std::string::npos;
}

}  // namespace importer
