// `korvandelite image`: synthetic microscope fields of view of an etched detector, with
// their instance labels and their truth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_line.h"
#include "commands/provenance.h"
#include "imaging/field_render.h"
#include "imaging/field_tracks.h"
#include "imaging/imaging_settings.h"
#include "imaging/pit_table.h"

namespace korv {

// The options as given, each kept as its text and read once the line is parsed.
struct ImageLine {
  std::string tracks, density, energy, angle, azimuth = "random";
  std::string detector = "C", law, constants, time, vb;
  std::string planes = "20", points = "16", fineness = "3";
  std::string fieldUm = "428.4x313.6", pixelUm = "0.326", fields = "1", seed = "1";
  std::string numericalAperture = "0.4", wavelengthUm = "0.55", defocusUm = "0";
  std::string backgroundFraction = "0.75", exposureElectrons = "10000", readNoiseElectrons = "5", bitDepth = "12";
  std::string energyStep = "0.25", angleStep = "2.5";
  std::string threads = "0";
  std::string out;
};

// What the options ask for, checked.
struct ImageRequest {
  bool fromExposure = false;
  std::string tracksFile;
  std::filesystem::path etchingFrom;  // the exposure.json whose etching filled options not given
  double densityPerCm2 = 0;
  float energy = 0;
  double angleDeg = 0;
  std::optional<double> azimuthDeg;  // none: uniform
  Conditions conditions;
  PitGrid grid;
  int fieldCount = 1;
  ImagingSettings settings;
  std::string out;
};

// One field made: the tracks of its face, what it lists and draws of them, its pixels and
// its truth.
struct MadeField {
  std::shared_ptr<const std::vector<FaceTrack>> tracks;
  FieldView view;
  FieldImage image;
  std::string truthCsv;
};

// Everything a request makes. The pits the tracks point to are kept here.
struct ImageSet {
  std::shared_ptr<const PitTable> pits;  // an exposure's
  std::shared_ptr<const Pit> pit;        // a density series'
  std::vector<MadeField> fields;
  std::size_t pitsTraced = 0;
  long long tracksNotDrawn = 0;  // exposure rows without an opening to draw
};

// Registers the options on `command`; the action makes the fields and writes them.
CommandAction registerImage(CLI::App& command);

// Reads and checks the options; throws RunError naming the option.
ImageRequest imageRequest(const ImageLine& line, const CommandContext& context, bool needsOut);

// Makes the fields of a request, writing nothing.
ImageSet makeImages(const ImageRequest& request);

// What `korvandelite image ARGS` makes, in memory; --out is not needed, and with it the
// folder is written as the command writes it.
ImageSet imagesOf(const std::vector<std::string>& args, const CommandContext& context);

// The truth of one field as CSV, and the COCO annotations of a set.
std::string truthCsv(const std::vector<FaceTrack>& tracks, const FieldView& view, const OverlapGraph& overlaps);
Json cocoAnnotations(const ImageSet& set, const ImageRequest& request);

}  // namespace korv
