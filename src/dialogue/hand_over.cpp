// The steps after track formation: the wall to the optics, then the track appearance.
#include "dialogue/hand_over.h"

#include <optional>
#include <string>

#include "appearance/track_appearance.h"
#include "io/output_file.h"
#include "model/run_error.h"
#include "optics/track_optics.h"
#include "track/coordinate_files.h"
#include "track/ring_layout.h"

namespace korv {
namespace {

// The coordinate files closed and the light traced into BE.DAT (made in `brightness`)
// while the profile is being written. A failure of the profile, which the run met first,
// is the one that ends it. Returns false when the light is not traced (BE.DAT left alone).
bool traceWhileSaving(Platform& platform, TrackFormation& tf, PendingPicture& profile,
                      std::optional<OutputFile>& brightness, OpticsSummary& optics, int& M) {
  try {
    closeTrackFiles(tf.files);
    if (!platform.scope.traceLight) return false;
    brightness.emplace(brightnessFilePath(platform), brightnessFileMode(platform));
    optics = traceLight(platform, tf.wallPoints, M, *brightness);
    return true;
  } catch (...) {
    profile.wait();
    throw;
  }
}

// The profile saved and the data files complete under their temporary names. A failure
// here replaces none of the folder's data files, and the message says so.
bool completeFiles(Platform& platform, TrackFormation& tf, std::optional<OutputFile>& brightness,
                   OpticsSummary& optics, int& M) {
  try {
    PendingPicture profile = platform.window.startPicture("TRACK_PROFILE");
    const bool traced = traceWhileSaving(platform, tf, profile, brightness, optics, M);
    profile.wait();
    return traced;
  } catch (const RunError& e) {
    if (!platform.scope.writeFiles) throw;
    throw RunError(std::string(e.what()) + "; the data files were left as they were");
  }
}

}  // namespace

OpticsSummary handOver(Platform& platform, TrackQuestions& questions, TrackFormation& tf) {
  const RingLayout layout = ringLayout(tf.wallPoints);
  int M = layout.M;  // wall cells
  OpticsSummary optics;
  std::optional<OutputFile> brightness;
  const bool traced = completeFiles(platform, tf, brightness, optics, M);
  // The four data files of the run appear together, once all are complete and the profile
  // that goes with them is saved; BE.DAT is in place before the appearance reads it back.
  TrackFiles& files = tf.files;
  if (brightness) {
    putInPlaceTogether({&*files.contour, &*files.coordinates, &*files.points3D, &*brightness});
  } else {
    saveTrackFiles(files);
  }
  if (!traced || !platform.scope.showAppearance) return optics;
  pause(platform.window, questions, "PRESS ENTER TO GET TRACK APPEARANCE");
  // Without files the optics' records went nowhere, and nothing is checked against them.
  const int written = platform.scope.writeFiles ? optics.records : -1;
  drawAppearance(platform, M, layout.P, tf.kept.profileExtent, written, optics.written.get());
  return optics;
}

}  // namespace korv
