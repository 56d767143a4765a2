// The forward model of the inversion: the axes and depth that track formation gives for one
// particle under fixed etching conditions, in process, without files or pictures.
#pragma once

#include <filesystem>
#include <vector>

#include "model/run_parameters.h"
#include "model/track_request.h"

namespace korv {

// Etching conditions and law shared by every track of one inversion or fit.
struct Conditions {
  char detector = 'C';           // C (CR-39, with `law`) or M (law M)
  int law = 1;                   // CR-39 law 1 to 5, or kTableLaw with `lawTable`
  LawTablePointer lawTable;      // the rows of a law given as a table
  std::vector<float> constants;  // own constants of laws 1 (5) and 2 (4); empty: the defaults
  double etchTime = 0;           // [h]
  double Vb = 0;                 // bulk etch rate [um/h]
  int fineness = 3;              // the fineness answer 1, 2 or 3
  int planes = 2;                // horizontal planes of the wall points (the axes do not need many)
  int points = 2;                // points per plane
  std::filesystem::path workDir = ".";  // a range table here is taken before the shipped one
  std::filesystem::path dataDir;        // the shipped range tables
  // The approximate track formation of searches that only rank parameter sets (the arrival
  // times integrated at sampled points): never for a reported value.
  bool sampledTimes = false;
};

// What the inversion compares with a measurement.
struct TrackAxes {
  bool developed = false;
  float majorAxis = 0;  // [um]
  float minorAxis = 0;  // [um]
  float depth = 0;      // [um]
};

// The request of one track under these conditions: energy [MeV] and angle from the surface
// [deg], the counts and fineness of the conditions, no files, pictures or light, one thread.
TrackRequest trackRequestOf(const Conditions& conditions, float energy, double angleDeg);

// The run parameters a dialogue run fills for these conditions, energy [MeV] and angle
// from the surface [deg], with the removed layer and the angle in radians derived.
RunParameters runParametersOf(const Conditions& conditions, float energy, double angleDeg);

// Track formation in its fast form for one particle: the same axes and depth as
// `korvandelite run` with the same inputs. A track that does not develop, or a run that
// fails on the way (an energy beyond the range table), gives developed = false.
TrackAxes forwardTrack(const Conditions& conditions, float energy, double angleDeg);

}  // namespace korv
