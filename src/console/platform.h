// What every step of a run works through: the window, the folders and the scope. The typed
// answers are not here: track formation is asked its questions through TrackQuestions.
#pragma once

#include <filesystem>
#include <vector>

#include "console/window.h"
#include "model/run_scope.h"

namespace korv {

struct Platform {
  Window& window;
  std::filesystem::path workDir = ".";  // INPUT.DAT, user range tables and output files
  std::filesystem::path dataDir;        // shipped range tables (see findDataDir)
  RunScope scope = {};
};

// The folder of the shipped data: KORVANDELITE_DATA when set, else data/ beside the
// executable or in the source tree it was built from, else the install prefix.
std::filesystem::path findDataDir(const char* argv0);

// The same search for a caller that is not the executable (the Python module): the first
// of `candidates` (folders where an installed copy keeps its data, relative to where it is
// installed) that holds the tables, after KORVANDELITE_DATA and before the source tree and
// the install prefix.
std::filesystem::path findDataDirAmong(std::vector<std::filesystem::path> candidates);

}  // namespace korv
