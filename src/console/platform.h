// What every step of a run works through: the window, the typed answers and the folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/window.h"
#include "io/free_format.h"

namespace korv {

// What a run produces besides its results. A dialogue run does everything; a sweep keeps
// no per-run files and may leave out the light tracing.
struct RunScope {
  bool writeFiles = true;      // the coordinate files and BE.DAT
  bool traceLight = true;      // the optics
  bool showAppearance = true;  // the pause and the track seen from above
  bool literal = false;        // the reference (step-by-step) searches, for timing comparisons
  bool keepRecords = false;    // BE.DAT's records kept in memory without the file (callers in process)
  int threads = 0;             // worker threads of one run; 0: all cores

  // The threads for `items` independent pieces of work of one run, none with fewer than
  // `fewestPerThread` pieces: 1 with the reference searches.
  int workers(long long items, long long fewestPerThread) const;
};

struct Platform {
  Window& window;
  FreeFormatReader& keyboard;          // typed answers (standard input)
  std::filesystem::path workDir = ".";  // INPUT.DAT, user range tables and output files
  std::filesystem::path dataDir;        // shipped range tables (see findDataDir)
  // When set, the run parameters are read from this text instead of INPUT.DAT (scripted
  // runs hand their options over this way).
  std::optional<std::string> parameterText = std::nullopt;
  // The parameter file's name in messages and notes when it is not INPUT.DAT (run --input).
  std::string parameterName = {};
  RunScope scope = {};
};

// The pause: writes `message` as one console line, then reads one typed line and ignores
// it; Enter alone continues. The end of the input throws RunError.
void pause(Platform& platform, std::string_view message);

// The folder of the shipped data: KORVANDELITE_DATA when set, else data/ beside the
// executable or in the source tree it was built from, else the install prefix.
std::filesystem::path findDataDir(const char* argv0);

}  // namespace korv
