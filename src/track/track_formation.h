// The records of one track formation, shared by its steps and passed to each by reference.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "io/output_file.h"
#include "track/track_results.h"
#include "track/wall_point_set.h"

namespace korv {

// Frames. Track frame: x along the particle's path from the start point of the track, y
// across it in the plane of incidence, +y into the detector. Surface frame: horizontal
// position along the post-etched surface (towards the side the particle came from) and
// height above it. Lengths um, times h, angles rad. Arrays are indexed from 1 as the points
// are numbered (element 0 unused).

// Ranges of alpha particles against energy in the detector material.
struct RangeTable {
  static constexpr int kRows = 79;
  std::array<float, kRows + 2> tableEnergy{};  // [MeV], rows 1..79; slot 80 stays 0
  std::array<float, kRows + 2> tableRange{};   // [um]
  std::filesystem::path source;                // the file the rows came from
};

// Scalars of the wall growth.
struct WallGrowth {
  float peakRatio = -1;      // largest V met in the scan of residual ranges 0..10 um
  double peakResidual = 0;   // residual range where peakRatio was first met [um]
  float criticalAngle = 0;   // arcsin(1 / peakRatio) [rad]
  float timeToEnd = 0;       // etching time along the whole range [h]
  double startShift = 0;     // path skipped when the track starts below the surface [um]
  float startDepth = 0;      // depth of that start point below the initial surface [um]
  double etchedLength = 0;   // path length reached by the etchant [um]
  bool overEtched = false;   // the etchant reached the end of the range
  double pointStep = 0;      // sampling step of the fineness dialogue [um]
  int coarseCount = 0;
  double coarseSpacing = 0;  // [um]
  int fineCount = 0;
  double fineSpacing = 0;    // [um]
  int mainCount = 0;         // path points
  int tipCount = 0;          // 0, or 10 points of the closing arc
  int N = 0;                 // wall points, mainCount + tipCount
  double lastRadius = 0;     // remaining-etch radius of path point mainCount [um]
};

// The grown wall in the track frame, points 1..N.
struct WallProfile {
  std::vector<double> pathPos, residualRange, ratio, envelopeAngle;  // 1..mainCount
  std::vector<double> wallX, wallY, wallYNeg, surfaceY;               // 1..N
};

// Where the two walls cross the post-etched surface (track frame).
struct ProfileCut {
  double crossX1 = 0, crossY1 = 0;  // on the +y wall
  double crossX2 = 0, crossY2 = 0;  // on the -y wall, or the +y wall of a shallow track
  int firstKept = 0;
  int lastKept = 0;
  bool farWallCrosses = false;
};

// The part of the wall left in the detector, in the track and in the surface frame.
struct KeptProfile {
  int profileCount = 0;
  std::vector<double> profileX, profileY;        // track frame
  std::vector<double> sectionX, sectionHeight;   // surface frame, centred
  float profileExtent = 0;  // largest profileX: the scale of the pictures [um]
  float profileCentre = 0;  // middle of the horizontal extent before centring [um]
};

// The opening on the post-etched surface (oblique incidence).
struct OpeningOutline {
  int outlineCount = 0;
  std::vector<float> outlineX;          // centred position along the surface [um]
  std::vector<float> outlineHalfWidth;  // half width across the plane of incidence [um]
  float halfMinor = 0;      // largest outlineHalfWidth [um]
  float widestHalf = 0;     // largest half width between the outline points: the minor axis / 2 [um]
  float outlineCentre = 0;
};

// One row of the plane table: a point of a horizontal cut and its mirror.
struct PlanePoint {
  double x = 0, y = 0, negY = 0, z = 0;
};

// The horizontal cutting planes and their points, row (t - 1) P + k.
struct PlaneTable {
  int planeCount = 0;
  int pointsPerIntersection = 0;  // P
  double planeExtent = 0;         // path length from the surface crossing to the deepest plane [um]
  double planeSpacing = 0;        // s [um]
  std::vector<PlanePoint> rows;
};

// The three coordinate files, written under temporary names; each replaces an earlier file
// only when it got a record and is put in place.
struct TrackFiles {
  std::optional<OutputFile> contour;      // Contour.dat
  std::optional<OutputFile> coordinates;  // TRACK_COORDINATES.DAT
  std::optional<OutputFile> points3D;     // 3_D.DAT
};

struct TrackFormation {
  // The run's inputs as track formation sees them; the start search lowers the last two.
  float energy = 0;          // [MeV]
  double theta = 0;          // incidence angle from the surface [rad]
  double removedLayer = 0;   // h [um]
  double etchTime = 0;       // [h]

  RangeTable rangeTable;
  WallGrowth growth;
  WallProfile wall;
  ProfileCut cut;
  KeptProfile kept;
  OpeningOutline outline;
  PlaneTable planes;
  WallPointSet wallPoints;
  TrackFiles files;
  TrackResults results;  // what track formation hands back to the driver
};

// Arrays larger than this many points are refused before they are allocated.
constexpr long long kMaxPoints = 100'000'000;

// Plane points (horizontal planes x points per intersection) that one run computes in
// minutes, with about twice as many wall cells for the optics. Measured at 60 degrees on 8
// threads: 1000 x 2000 points in 2.5 s and 1.6 GB, 30000 x 20 in 0.7 s, but 100000 x 5 in
// 16 s, 100000 x 20 in 37 s and 2000000 x 2 in 190 s, the time growing with the square of
// the planes; 10^6 keeps every shape within about a minute and 0.5 GB.
constexpr long long kMaxPlanePoints = 1'000'000;

}  // namespace korv
