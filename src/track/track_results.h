// What track formation hands back; a plain record of the public headers (korvandelite/track.h).
#pragma once

namespace korv {

// What track formation hands back: the axes, the depth and what it found on the way.
struct TrackResults {
  float majorAxis = 0;       // [um]
  float minorAxis = 0;       // [um]
  int developmentFlag = 0;   // 1 developed, -1 none
  float depth = 0;           // [um]
  int scaleBar = 0;          // r [um]
  double tableRange = 0;     // range from the table, before a start below the surface [um]
  float criticalAngle = 0;   // arcsin(1 / peak V) [rad]
  double etchedLength = 0;   // path length the etchant reached, from the track's start [um]
  float etchThroughTime = 0;  // TIMEC: the etchant's time along the whole range [h]
  // The track starts below the original surface: the start search found its start down the
  // path (below the post-etched surface too when no track developed).
  bool startsBelowSurface = false;
  const char* outcome = "developed";  // or why track formation ended early
};

}  // namespace korv
