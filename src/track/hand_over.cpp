// The last step of track formation: the wall to the optics, then the track appearance.
#include "track/hand_over.h"

#include "appearance/show_track.h"
#include "optics/track_optics.h"
#include "track/coordinate_files.h"

namespace korv {

void handOver(Platform& platform, TrackFormation& tf) {
  platform.window.savePicture("TRACK_PROFILE");
  closeTrackFiles(tf.files);
  const WallPointSet& points = tf.wallPoints;
  const int P = points.pointsPerIntersection;
  const int K = 2 * P - 2;  // points per ring
  const int L = points.N / K;  // rings
  int M = (L - 1) * K;         // wall cells
  if (!platform.scope.traceLight) return;
  tf.optics = Track_Optics_2_Ppgr(platform, points, M);
  if (!platform.scope.showAppearance) return;
  pause(platform, "PRESS ENTER TO GET TRACK APPEARANCE");
  // Without files the optics' records went nowhere, and nothing is checked against them.
  const int written = platform.scope.writeFiles ? tf.optics.records : -1;
  ShowTrack(platform, M, P, tf.kept.profileExtent, written);
}

}  // namespace korv
