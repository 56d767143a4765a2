// The entry points of korvandelite/track.h: a request through track formation alone, or
// through the whole run of `korvandelite run`.
#include "korvandelite/track.h"

#include <sstream>

#include "commands/scripted_run.h"
#include "console/platform.h"
#include "console/window.h"
#include "track/coordinate_files.h"
#include "track/form_track.h"
#include "track/track_formation.h"

namespace korv {
namespace {

std::filesystem::path dataDirOf(const RunFolders& folders) {
  return folders.dataDir.empty() ? shippedDataDir() : folders.dataDir;
}

}  // namespace

std::filesystem::path shippedDataDir() { return findDataDir(nullptr); }

TrackResults formTrack(const TrackRequest& request, const RunFolders& folders) {
  std::ostringstream console;  // nobody reads the lines of a call
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureFormats = {};
  Window window(options);
  Platform platform{window, folders.workDir, dataDirOf(folders)};
  TrackFormation formation;
  TrackResults results = formTrack(platform, request, formation);
  if (results.developmentFlag == 1 && request.scope.writeFiles) saveTrackFiles(formation.files);
  return results;
}

TrackRun runTrack(const TrackRequest& request, const RunFolders& folders,
                  const std::vector<std::string>& pictureFormats) {
  ScriptedSettings settings;
  settings.outDir = folders.workDir;
  settings.dataDir = dataDirOf(folders);
  settings.pictureFormats = pictureFormats;
  settings.scope = request.scope;
  settings.consoleOnPictures = false;  // nothing was asked: no dialogue lines on the pictures
  const ScriptedRun run = runScripted(request, settings);
  TrackRun r;
  r.stopped = run.end == RunEnd::kStopped;
  r.stopMessages = stopMessages(run);
  r.track = run.results.track;
  r.meanBrightness = run.results.meanBrightness;
  r.notices = run.results.notices;
  r.console = run.console;
  return r;
}

}  // namespace korv
