// The tracks on the etched face: where each opening lies and how it is turned, which
// openings overlap, and what one field of view holds of them.
#pragma once

#include <string>
#include <vector>

#include "imaging/opening_geometry.h"
#include "imaging/pit_trace.h"

namespace korv {

// Face coordinates [um] as the image shows them: x to the right, y downwards. The azimuth
// is the direction the particle travelled along the face, counter-clockwise from +x as
// seen in the image (so towards -y at 90 degrees).
struct FaceTrack {
  double x = 0;  // middle of the opening [um]
  double y = 0;
  double azimuthDeg = 0;
  const Pit* pit = nullptr;
  double stretchMajor = 1;  // the pit's x scaled to the track's own major axis
  double stretchMinor = 1;  // and its y to the minor axis
  // The truth of the track.
  double majorAxis = 0, minorAxis = 0, depth = 0;  // [um]
  double energy = 0, angleDeg = 0;                 // [MeV], [deg]
  std::string nuclide, origin;                     // empty when not from an exposure
  // Filled by placeOpening.
  Polygon opening;    // on the face [um]
  double reach = 0;   // radius around (x, y) that holds the whole drawn pit [um]
  double openingRadius = 0;  // radius that holds the opening [um]
};

// The point of the face where the pit frame's (X, Y) lies, and back.
Point2 faceOf(const FaceTrack& track, double pitX, double pitY);
Point2 pitOf(const FaceTrack& track, double faceX, double faceY);

// The middle of the opening for a particle that arrived at (arrivalX, arrivalY) on the
// original surface (the path crosses the post-etched surface further on).
Point2 openingMiddle(const FaceTrack& track, double arrivalX, double arrivalY);

// Fills opening, reach and openingRadius from the pit, the position and the turn.
void placeOpening(FaceTrack& track);

// Which openings overlap, and the clusters they form (index of each track's cluster: the
// smallest track index in it).
struct OverlapGraph {
  std::vector<std::vector<int>> partners;  // per track, increasing
  std::vector<int> cluster;
};
OverlapGraph overlapGraph(const std::vector<FaceTrack>& tracks);

// One field's view of the face: the tracks listed in its truth (their openings reach into
// the field), numbered 1.. in the order of `tracks`, and those drawn (their pits may reach
// the field's pixels through the blur, `margin` um).
struct FieldView {
  Rectangle area;              // on the face [um]
  std::vector<int> listed;     // indices into tracks; id = position + 1
  std::vector<int> drawn;      // indices into tracks, increasing
};
FieldView fieldView(const std::vector<FaceTrack>& tracks, const Rectangle& area, double margin);

}  // namespace korv
