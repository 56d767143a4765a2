// Tables of track parameters over grids of energy, etching time, bulk etch rate and angle.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/scripted_options.h"
#include "commands/sweep_grid.h"
#include "io/progress.h"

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
  // The axes, depth and brightness stay empty where no track developed.
  std::string major, minor, depth, range, criticalAngle, etchedLength, startsBelow, overEtched, brightness;
  std::string reason;
  bool notTheInputs = false;          // failed for want of memory or descriptors, or a fault of the program
};

// Parses the options of `korvandelite sweep` (defined with the other parsers in
// command_line.cpp); one-line RunError for any fault.
SweepOptions parseSweepOptions(const std::vector<std::string>& args);

// The most rows one sweep (one shard) computes: at a few milliseconds a row, about a day's
// work on a machine of a few dozen cores.
inline constexpr long kMostSweepRows = 100'000'000;
// More worker threads than this many per core only add memory and switching.
inline constexpr int kMostThreadsPerCore = 4;
// Rows computed ahead of the one next written, per thread: enough that a slow row does not
// hold up the others, few enough that memory does not grow with the grid.
inline constexpr int kRowsInFlightPerThread = 8;

// What a sweep computes, and on how many threads.
struct SweepPlan {
  long combinations = 0;  // of the whole grid
  long rows = 0;          // of this shard
  int threads = 1;
  ProgressSink progress = {};  // hears of the rows handed on (empty: nobody)
};

// Counts the grid's combinations (without overflow) and this shard's rows: RunError when they
// are more than kMostSweepRows. The threads are those asked for (all cores when none), at
// most kMostThreadsPerCore per core; asked for more, a note on `notes` says so.
SweepPlan planSweep(const SweepOptions& options, std::ostream& notes);

// The row of combination `index`.
using RowComputer = std::function<SweepRow(long index)>;

// Computes the plan's rows on its threads and hands each to `deliver` on the calling thread in
// sweep order, as soon as it and those before it are done; at most kRowsInFlightPerThread per
// thread are held at once. A computation that throws gives its combination a failed row
// (flag 0) whose reason is the error's message ("internal error: ..." for anything but a
// RunError); an exception from `deliver` ends the sweep and is rethrown.
void streamSweep(const SweepOptions& options, const SweepPlan& plan, const RowComputer& compute,
                 const std::function<void(const SweepRow&)>& deliver);

// streamSweep with each row from a run of its combination (runScripted, no files).
void streamSweep(const SweepOptions& options, const SweepPlan& plan, const std::filesystem::path& dataDir,
                 const std::function<void(const SweepRow&)>& deliver);

// The combinations of this shard, computed on the chosen number of threads, in sweep order
// whatever the number of threads.
std::vector<SweepRow> runSweep(const SweepOptions& options, const std::filesystem::path& dataDir,
                               const ProgressSink& progress = {});

// The CSV text: a header row (shard 0 only, so shards concatenate) and one row per combination.
std::string sweepCsv(const SweepOptions& options, const std::vector<SweepRow>& rows);
std::string sweepCsvHeader(const SweepOptions& options);  // "" for shards other than 0
std::string sweepCsvRow(const SweepOptions& options, const SweepRow& row);

}  // namespace korv
