// Where the tracks lie: a Poisson field, or an exposure's tracks and its fields of view.
#include "imaging/face_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/camera_noise.h"
#include "imaging/random_stream.h"
#include "model/run_error.h"

namespace korv {

// Independent Poisson counts add up to a Poisson count of the summed mean, so splitting a large
// mean keeps the law. A mean of 1200 gives ceil(2.4) = 3 pieces of 400; a mean of 0 gives no piece
// and a count of 0.
long long poissonCount(double mean, std::uint64_t seed, std::uint32_t field) {
  const auto pieces = static_cast<long long>(std::ceil(mean / kPoissonPiece));
  long long count = 0;
  for (long long k = 0; k < pieces; ++k) {
    const auto words = philoxWords(seed, DrawPurpose::kTrackCount, field, static_cast<std::uint64_t>(k));
    count += poissonByInversion(mean / static_cast<double>(pieces), openUnit(words[0]));
  }
  return count;
}

// The tracks keep a pointer to `pit`, so it must outlive them. Track i takes its numbers from
// counter i, so its place does not depend on the tracks before it.
std::vector<FaceTrack> poissonTracks(const Pit& pit, double densityPerCm2, std::optional<double> azimuthDeg,
                                     const Rectangle& area, double grow, float energy, double angleDeg,
                                     std::uint64_t seed, std::uint32_t field) {
  const double width = area.right - area.left + 2 * grow;
  const double height = area.bottom - area.top + 2 * grow;
  const long long count = poissonCount(densityPerCm2 * width * height / kUm2PerCm2, seed, field);
  std::vector<FaceTrack> tracks(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i) {
    const auto words = philoxWords(seed, DrawPurpose::kTrackPlace, field, static_cast<std::uint64_t>(i));
    FaceTrack& t = tracks[static_cast<std::size_t>(i)];
    t.pit = &pit;
    t.x = area.left - grow + width * openUnit(words[0]);
    t.y = area.top - grow + height * openUnit(words[1]);
    // A fixed azimuth leaves words[2] unused, so the positions are the same either way.
    t.azimuthDeg = azimuthDeg ? *azimuthDeg : 360 * openUnit(words[2]);
    t.majorAxis = pit.majorAxis;
    t.minorAxis = pit.minorAxis;
    t.depth = pit.depth;
    t.energy = energy;
    t.angleDeg = angleDeg;
    placeOpening(t);
  }
  return tracks;
}

std::vector<Rectangle> exposureFields(const std::vector<FaceTrack>& tracks, const FieldGeometry& field, int count) {
  // front() needs at least one track; the caller must not pass an empty list.
  double left = tracks.front().x, right = left, top = tracks.front().y, bottom = top;
  for (const FaceTrack& t : tracks) {
    left = std::min(left, t.x);
    right = std::max(right, t.x);
    top = std::min(top, t.y);
    bottom = std::max(bottom, t.y);
  }
  // Whole fields are counted, but at least one even in a smaller box: an extent of 1000 um holds 3
  // fields of 300 um, with 50 um left over at both ends.
  const int columns = std::max(1, static_cast<int>(std::floor((right - left) / field.widthUm)));
  const int rows = std::max(1, static_cast<int>(std::floor((bottom - top) / field.heightUm)));
  if (static_cast<long long>(columns) * rows < count) {
    throw RunError("--fields: the tracks cover " + std::to_string(static_cast<long long>(columns) * rows) +
                   " fields of view of this size, not " + std::to_string(count));
  }
  const double middleX = (left + right) / 2;
  const double middleY = (top + bottom) / 2;
  struct Tile {
    double distance;
    int row, column;
  };
  std::vector<Tile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const double dx = (c - (columns - 1) / 2.0) * field.widthUm;
      const double dy = (r - (rows - 1) / 2.0) * field.heightUm;
      tiles.push_back({std::hypot(dx, dy), r, c});
    }
  }
  // The tiles were pushed row by row from the left, and a stable sort keeps that order among equal
  // distances.
  std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.distance < b.distance; });
  std::vector<Rectangle> fields;
  for (int k = 0; k < count; ++k) {
    const Tile& t = tiles[static_cast<std::size_t>(k)];
    // Corners are offset by columns / 2, middles by (columns - 1) / 2: of 3 columns the left edges
    // lie -1.5, -0.5 and 0.5 widths from the middle.
    const double x0 = middleX + (t.column - columns / 2.0) * field.widthUm;
    const double y0 = middleY + (t.row - rows / 2.0) * field.heightUm;
    fields.push_back({x0, y0, x0 + field.widthUm, y0 + field.heightUm});
  }
  return fields;
}

}  // namespace korv
