// The steps after track formation: the wall to the optics, then the track appearance.
#include "driver/hand_over.h"

#include "appearance/track_appearance.h"
#include "optics/track_optics.h"
#include "track/coordinate_files.h"
#include "track/ring_layout.h"

namespace korv {
namespace {

// The coordinate files closed and the light traced while the profile is being written.
// A failure of the profile, which the run met first, is the one that ends it. Returns
// false when the light is not traced.
bool traceWhileSaving(Platform& platform, TrackFormation& tf, PendingPicture& profile,
                      OpticsSummary& optics, int& M) {
  try {
    closeTrackFiles(tf.files);
    if (!platform.scope.traceLight) return false;
    optics = traceLight(platform, tf.wallPoints, M);
    return true;
  } catch (...) {
    profile.wait();
    throw;
  }
}

}  // namespace

OpticsSummary handOver(Platform& platform, TrackFormation& tf) {
  PendingPicture profile = platform.window.startPicture("TRACK_PROFILE");
  const RingLayout layout = ringLayout(tf.wallPoints);
  int M = layout.M;  // wall cells
  OpticsSummary optics;
  const bool traced = traceWhileSaving(platform, tf, profile, optics, M);
  profile.wait();
  if (!traced || !platform.scope.showAppearance) return optics;
  pause(platform, "PRESS ENTER TO GET TRACK APPEARANCE");
  // Without files the optics' records went nowhere, and nothing is checked against them.
  const int written = platform.scope.writeFiles ? optics.records : -1;
  drawAppearance(platform, M, layout.P, tf.kept.profileExtent, written, optics.written.get());
  return optics;
}

}  // namespace korv
