// Where the tracks lie: a Poisson field of one kind of track, or an exposure's tracks and
// the fields of view laid over its face.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/field_tracks.h"
#include "imaging/imaging_settings.h"

namespace korv {

constexpr double kUm2PerCm2 = 1e8;
constexpr double kUmPerCm = 1e4;

// A Poisson number of mean `mean` from the draws of (seed, field): the sum of pieces of
// mean at most kPoissonPiece, each by inversion.
long long poissonCount(double mean, std::uint64_t seed, std::uint32_t field);
constexpr double kPoissonPiece = 500;

// The tracks of one field of a density series: a Poisson number of mean density x the area
// of `area` grown by `grow` um on every side (so that openings from outside reach in), each
// opening's middle uniform over that area, its azimuth `azimuthDeg` or uniform in
// [0, 360). Every track has `pit`'s own axes.
std::vector<FaceTrack> poissonTracks(const Pit& pit, double densityPerCm2, std::optional<double> azimuthDeg,
                                     const Rectangle& area, double grow, float energy, double angleDeg,
                                     std::uint64_t seed, std::uint32_t field);

// `count` fields of view tiled edge to edge over the tracks' extent (the box of their
// positions), the tiling centred on the box; the fields whose middles are nearest the
// box's middle first (ties: upper row, then left column). Throws RunError naming --fields
// when fewer fit.
std::vector<Rectangle> exposureFields(const std::vector<FaceTrack>& tracks, const FieldGeometry& field, int count);

}  // namespace korv
