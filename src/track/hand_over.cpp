// The last step of track formation: the wall to the optics, then the track appearance.
#include "track/hand_over.h"

#include "appearance/show_track.h"
#include "optics/track_optics.h"
#include "track/coordinate_files.h"

namespace korv {
namespace {

// The coordinate files closed and the light traced while the profile is being written.
// A failure of the profile, which the run met first, is the one that ends it. Returns
// false when the light is not traced.
bool traceWhileSaving(Platform& platform, TrackFormation& tf, PendingPicture& profile, int& M) {
  try {
    closeTrackFiles(tf.files);
    if (!platform.scope.traceLight) return false;
    tf.optics = Track_Optics_2_Ppgr(platform, tf.wallPoints, M);
    return true;
  } catch (...) {
    profile.wait();
    throw;
  }
}

}  // namespace

void handOver(Platform& platform, TrackFormation& tf) {
  PendingPicture profile = platform.window.startPicture("TRACK_PROFILE");
  const WallPointSet& points = tf.wallPoints;
  const int P = points.pointsPerIntersection;
  const int K = 2 * P - 2;  // points per ring
  const int L = points.N / K;  // rings
  int M = (L - 1) * K;         // wall cells
  const bool traced = traceWhileSaving(platform, tf, profile, M);
  profile.wait();
  if (!traced || !platform.scope.showAppearance) return;
  pause(platform, "PRESS ENTER TO GET TRACK APPEARANCE");
  // Without files the optics' records went nowhere, and nothing is checked against them.
  const int written = platform.scope.writeFiles ? tf.optics.records : -1;
  ShowTrack(platform, M, P, tf.kept.profileExtent, written, tf.optics.written.get());
}

}  // namespace korv
