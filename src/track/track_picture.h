// The track picture: profile, surfaces, opening, scale bar and the particle's path.
#pragma once

#include <array>
#include <string>

#include "console/window.h"
#include "track/track_formation.h"

namespace korv {

// Clears the window and sets a true-proportion world window 8m wide and 4.5m high around
// the origin (m = profileExtent), drawing colour 1.
void setUpPlot(Window& window, const TrackFormation& tf);

// The kept profile as one polyline; each point after the first also goes to
// TRACK_COORDINATES.DAT, its records formatted on `threads` threads.
void drawProfile(Window& window, TrackFormation& tf, int threads = 1);

// The post-etched surface on both sides of the opening and the initial detector surface
// (broken), with their labels.
void drawSurfaces(Window& window, const TrackFormation& tf);

// The opening outline standing on the surface line, its long axis at height halfMinor.
void drawOutline(Window& window, const TrackFormation& tf);

// The circular opening of diameter majorAxis standing on the surface line.
void drawOpeningCircle(Window& window, const TrackFormation& tf);

// r: profileExtent truncated towards zero, 1 when that gives 0 [um].
int scaleBarLength(float profileExtent);

// "26 µm": a scale bar's length as its label shows it.
std::string scaleBarLabel(int scaleBar);

// The vertical bar of r um with its two ticks, left of the track, and its label below it
// where the window's pictures carry no console line; sets tf.results.scaleBar.
void drawScaleBar(Window& window, TrackFormation& tf);

// The two ends of the particle's path in the picture's frame (surface frame, centred): the
// start point of the track on the initial surface and the end of the etched length [um].
std::array<Point2, 2> trajectoryEnds(const TrackFormation& tf);

// The particle's path from the start point of the track to the end of the etched length.
void drawTrajectory(Window& window, const TrackFormation& tf);

// " THE VERTICAL BAR REPRESENTS  " with r in I3 and " um".
void reportScaleBar(Window& window, int scaleBar);

}  // namespace korv
