// The records of an exposure: the detector and its etching, the counting rule, the air, the
// geometry of the radiation field, its sources and the exposure itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/law_table.h"

namespace korv {

// One alpha line of an emitter.
struct AlphaLine {
  double energy = 0;    // [MeV]
  double yield = 0;     // alphas of this energy per decay of the nuclide
};

enum class Origin { kGas, kWalls, kFace, kPoint };
enum class GeometryKind { kHalfSpace, kCylinder, kPointSource };
enum class CountingRule { kDeveloped, kAll };

const char* originName(Origin origin);

struct Foil {
  double thickness = 0;              // [um]
  std::filesystem::path rangeTable;  // energy [MeV], range [um], the range tables' layout
};

struct ExposureSource {
  std::string nuclide;              // the emitter's name, or "5 MeV" for a given energy
  std::vector<AlphaLine> lines;
  double halfLife = 0;              // [s]; 0 when the source was given by its energy
  Origin origin = Origin::kGas;
  double activityRatio = 1;         // gas: its concentration over the exposure's
  double surfaceActivity = 0;       // walls, face: activity per cm2 over the exposure's Bq per cm3 [cm]
};

struct ExposureConfig {
  // [detector]
  char material = 'C';
  double faceWidth = 1;   // [cm], along x
  double faceHeight = 1;  // [cm], along y
  // [etching]
  double etchTime = 0;    // [h]
  double Vb = 0;          // bulk etch rate [um/h]
  int law = 1;                   // 1 to 5, or kTableLaw with lawText and lawTable
  std::vector<float> constants;  // own constants of laws 1 and 2; empty: the defaults
  std::string lawText;           // "table:FILE" as the file gives it (FILE relative to the file's folder)
  LawTablePointer lawTable;      // the rows of a law given as a table
  // [counting]
  CountingRule rule = CountingRule::kDeveloped;
  double minMajorAxis = 0;                  // [um]
  bool energyWindow = false;
  double windowLow = 0, windowHigh = 0;     // [MeV] at the face
  double minAngle = 0;                      // [deg] from the surface
  // [air]
  double temperature = 20;     // [C]
  double pressure = 101.325;   // [kPa]
  // [geometry]
  GeometryKind geometry = GeometryKind::kHalfSpace;
  double radius = 0;      // [cm] cylinder
  double height = 0;      // [cm] cylinder
  double distance = 0;    // [cm] point source to face
  bool foilsOnFace = false;  // the stack lies on the face instead of on the source
  std::vector<Foil> foils;
  // [[source]]
  std::vector<ExposureSource> sources;
  // [exposure]
  double concentration = 0;  // [Bq/m3]
  double exposureTime = 0;   // [h]
  double activity = 0;       // [Bq] point source
  // Where the file was read (foil tables are found beside it) and the folders of the run.
  std::filesystem::path baseDir = ".";
  std::filesystem::path dataDir;
  std::string text;  // the configuration as read (TOML), for the outputs' provenance
};

// The face's area [cm2].
inline double faceArea(const ExposureConfig& c) { return c.faceWidth * c.faceHeight; }

}  // namespace korv
