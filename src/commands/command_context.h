// What every subcommand is handed once its options are parsed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "io/progress.h"

namespace korv {

struct CommandContext {
  std::filesystem::path dataDir;       // the shipped range tables (see findDataDir)
  std::vector<std::string> arguments;  // the whole command line as given, the program first
  ProgressSink progress = {};          // where long work reports its progress (empty: nowhere)
};

}  // namespace korv
