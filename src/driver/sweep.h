// Tables of track parameters over grids of energy, etching time, bulk etch rate and angle.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "driver/scripted_options.h"
#include "driver/sweep_grid.h"

namespace korv {

struct SweepOptions {
  RunAnswers fixed;               // the answers that do not vary
  std::vector<SweepAxis> axes;    // energy, time, vb, angle: those given, in that order
  std::string outFile;            // the CSV file
  bool optics = false;            // trace light too: the mean brightness column
  int threads = 0;                // 0: all cores
  int shardIndex = 0;             // compute combinations shardIndex, shardIndex + shardCount, ...
  int shardCount = 1;
};

// One row of the table.
struct SweepRow {
  long index = 0;                     // combination number from 0, in sweep order
  std::vector<std::string> values;    // energy, time, vb, angle as answered
  int flag = 0;                       // 1 developed, -1 no development, 0 failed
  std::string major, minor, depth, range, criticalAngle, etchedLength, startsBelow, brightness;
  std::string reason;
};

// Parses the options of `korvandelite sweep` (defined with the other parsers in
// command_line.cpp); one-line RunError for any fault.
SweepOptions parseSweepOptions(const std::vector<std::string>& args);

// The combinations of this shard, computed on the chosen number of threads, in sweep order
// whatever the number of threads.
std::vector<SweepRow> runSweep(const SweepOptions& options, const std::filesystem::path& dataDir);

// The CSV text: a header row (shard 0 only, so shards concatenate) and one row per combination.
std::string sweepCsv(const SweepOptions& options, const std::vector<SweepRow>& rows);

}  // namespace korv
