// The search for the shipped range tables.
#include "console/platform.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace korv {

namespace {

// The table every data folder ships; its presence marks a folder as the data folder.
constexpr const char* kMarkerTable = "Rang_cr_srim.DAT";

std::filesystem::path executableDir(const char* argv0) {
  std::error_code error;
  const std::string given = argv0 != nullptr ? argv0 : "";
  std::filesystem::path exe;
  if (given.find('/') != std::string::npos) {
    exe = std::filesystem::weakly_canonical(std::filesystem::absolute(given, error), error);
  } else {
    exe = std::filesystem::read_symlink("/proc/self/exe", error);
  }
  if (error) return {};
  return exe.parent_path();
}

bool holdsTables(const std::filesystem::path& dir) {
  std::error_code error;
  return !dir.empty() && std::filesystem::is_regular_file(dir / kMarkerTable, error);
}

}  // namespace

std::filesystem::path findDataDir(const char* argv0) {
  const std::filesystem::path exeDir = executableDir(argv0);
  if (exeDir.empty()) return findDataDirAmong({});
  return findDataDirAmong({exeDir / "data", exeDir / ".." / "data", exeDir / ".." / "share" / "korvandelite"});
}

std::filesystem::path findDataDirAmong(std::vector<std::filesystem::path> candidates) {
  if (const char* fromEnvironment = std::getenv("KORVANDELITE_DATA");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  // An installed copy takes the data installed with it before the source tree it was
  // built from: the clone may have moved on, or gone.
  candidates.emplace_back(KORVANDELITE_SOURCE_DATA_DIR);
  candidates.emplace_back(KORVANDELITE_DATA_INSTALL_DIR);
  for (const auto& dir : candidates) {
    if (holdsTables(dir)) return dir.lexically_normal();
  }
  return KORVANDELITE_DATA_INSTALL_DIR;
}

}  // namespace korv
