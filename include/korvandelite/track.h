// Korvandelite's C++ entry points for one track: the request every front end fills, what
// track formation and a whole run hand back, and the calls that compute them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/run_error.h"
#include "model/track_request.h"
#include "track/track_results.h"

namespace korv {

// Where a run reads and writes.
struct RunFolders {
  std::filesystem::path workDir = ".";  // a range table here is taken first; the files are written here
  std::filesystem::path dataDir;        // the shipped range tables; empty: shippedDataDir()
};

// The folder of the shipped range tables: KORVANDELITE_DATA when set, else the data folder
// of the build or the installation.
std::filesystem::path shippedDataDir();

// Track formation alone for `request`: the axes, the depth and what it found on the way.
// It writes TRACK_COORDINATES.DAT, Contour.dat and 3_D.DAT into folders.workDir only when
// request.scope.writeFiles; the optics and the appearance do not run. Bad input (an energy
// beyond the range table, too many plane points, a count below 2) throws RunError, whose
// what() is a one-line message.
TrackResults formTrack(const TrackRequest& request, const RunFolders& folders = {});

// What a whole run hands back.
struct TrackRun {
  bool stopped = false;       // own constants that cannot work stopped the run (stopMessages say why)
  std::vector<std::string> stopMessages;
  TrackResults track;
  double meanBrightness = 0;  // the optics' mean over the traced cells (0 without them)
  std::vector<std::string> notices;  // files whose values did not all fit their layout
  std::string console;        // the console lines of the run
};

// The whole run of `korvandelite run`: own constants vetted, track formation, the optics
// and the appearance as request.scope asks, the data files (scope.writeFiles) and the
// pictures in `pictureFormats` ("png", "svg", "pdf"; none when empty) in folders.workDir.
// Bad input throws RunError.
TrackRun runTrack(const TrackRequest& request, const RunFolders& folders = {},
                  const std::vector<std::string>& pictureFormats = {});

}  // namespace korv
