// Tables of track parameters over grids of energy, etching time, bulk etch rate and angle.
#include "driver/sweep.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "driver/scripted_run.h"
#include "model/angles.h"
#include "parallel/cores.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Computes one table row per combination of a parameter grid, each by an unattended run, and
// formats the rows as CSV. runSweep lists the combination numbers of its shard, and its threads
// draw positions in that list from a shared counter. Each position has its own slot in the result,
// so the rows keep sweep order whichever run ends first. computeRow turns a stopped run or a
// RunError into a row with a reason, so that one refused combination does not end the table.
std::string& answerOf(RunAnswers& a, const std::string& option) {
  if (option == "--energy") return a.energy;
  if (option == "--time") return a.etchTime;
  if (option == "--vb") return a.bulkRate;
  return a.angle;
}

// Combination `index` of the grid: the last axis varies fastest.
std::vector<std::string> combination(const std::vector<SweepAxis>& axes, long index) {
  std::vector<std::string> values(axes.size());
  // Reads the index as a mixed-radix number, last digit first. With axes of 2 and 3 values, index
  // 4 takes 4 % 3 = 1 on the last axis, then 4 / 3 = 1 on the first: the second value of both. An
  // axis without values would divide by zero, but runSweep's total is then 0 and no combination is
  // asked for.
  for (size_t k = axes.size(); k-- > 0;) {
    const long n = static_cast<long>(axes[k].values.size());
    values[k] = axes[k].values[static_cast<size_t>(index % n)];
    index /= n;
  }
  return values;
}

SweepRow computeRow(const SweepOptions& o, long index, const std::filesystem::path& dataDir) {
  SweepRow row;
  row.index = index;
  row.values = combination(o.axes, index);
  RunAnswers answers = o.fixed;
  for (size_t k = 0; k < o.axes.size(); ++k) answerOf(answers, o.axes[k].option) = row.values[k];
  ScriptedSettings settings;
  settings.dataDir = dataDir;
  settings.scope = RunScope{};
  // With no files and no picture formats set, runs on several threads do not write over each other
  // in the shared default folder.
  settings.scope.writeFiles = false;
  settings.scope.traceLight = o.optics;
  settings.scope.showAppearance = false;
  settings.scope.threads = 1;  // the combinations already share the cores
  try {
    const ScriptedRun run = runScripted(answers, settings);
    if (run.end == RunEnd::kStopped) {
      // The flag stays 0. Messages lose their leading blanks and blank lines are dropped: "  a",
      // "" and " b" become "a; b".
      for (const std::string& m : stopMessages(run)) {
        const size_t first = m.find_first_not_of(' ');
        if (first != std::string::npos) row.reason += (row.reason.empty() ? "" : "; ") + m.substr(first);
      }
      return row;
    }
    const TrackResults& r = run.results.track;
    row.flag = r.developmentFlag;
    row.major = formatFree(r.majorAxis);
    row.minor = formatFree(r.minorAxis);
    row.depth = formatFree(r.depth);
    row.range = formatFree(static_cast<float>(r.tableRange));
    row.criticalAngle = formatFree(static_cast<float>(degreesOf(r.criticalAngle)));
    row.etchedLength = formatFree(snappedToDecimals(r.etchedLength, 3));  // on the walk's 0.001 um grid
    row.startsBelow = r.startsBelowSurface ? "1" : "0";
    row.brightness = formatFree(run.results.meanBrightness);
    row.reason = r.developmentFlag == 1 ? "" : r.outcome;
  } catch (const RunError& e) {
    row.flag = 0;
    row.reason = e.what();
  }
  return row;
}

void showProgress(long done, long total) {
  constexpr int kWidth = 40;
  // 30 of 120 done gives 40 * 30 / 120 = 10 marks and 30 blanks; the lower bound of 1 avoids
  // dividing by zero.
  const int filled = static_cast<int>(kWidth * done / std::max(total, 1L));
  std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
            << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << done << "/" << total
            << std::flush;
  if (done == total) std::cerr << "\n";
}

// Doubles inner quotes as CSV requires, so a reason may hold commas and quotes: say "no" becomes
// "say ""no""".
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::vector<SweepRow> runSweep(const SweepOptions& o, const std::filesystem::path& dataDir) {
  long total = 1;
  for (const SweepAxis& axis : o.axes) total *= static_cast<long>(axis.values.size());
  std::vector<long> mine;
  // Shard 1 of 3 over 8 combinations takes 1, 4 and 7. shardCount must be at least 1, or the loop
  // does not advance.
  for (long i = o.shardIndex; i < total; i += o.shardCount) mine.push_back(i);
  // Sized before the threads start, so they fill separate elements without a lock and nothing is
  // reallocated.
  std::vector<SweepRow> rows(mine.size());
  const auto cores = static_cast<unsigned>(availableCores());
  const unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : cores;
  const bool progress = isatty(STDERR_FILENO) != 0;
  std::atomic<size_t> next{0};
  std::atomic<long> done{0};
  std::mutex progressMutex;
  auto work = [&] {
    // The atomic increment hands out each position once, so a thread that drew quick runs simply
    // takes more of them.
    for (size_t k = next++; k < mine.size(); k = next++) {
      rows[k] = computeRow(o, mine[k], dataDir);
      const long finished = ++done;
      if (progress) {
        std::lock_guard<std::mutex> lock(progressMutex);
        showProgress(finished, static_cast<long>(mine.size()));
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too; with one thread the pool stays empty.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so they must all end before it returns.
  for (std::thread& t : pool) t.join();
  return rows;
}

std::string sweepCsv(const SweepOptions& o, const std::vector<SweepRow>& rows) {
  std::string csv;
  if (o.shardIndex == 0) {
    csv += "index";
    for (const SweepAxis& axis : o.axes) {
      const std::string& n = axis.option;
      csv += n == "--energy" ? ",energy_MeV" : n == "--time" ? ",etch_time_h" : n == "--vb" ? ",bulk_etch_rate_um_per_h" : ",angle_deg";
    }
    // These names must keep the order in which the row loop below appends its fields.
    csv += ",flag,major_axis_um,minor_axis_um,depth_um,range_um,critical_angle_deg,etched_length_um,starts_below_original_surface";
    if (o.optics) csv += ",mean_brightness";
    csv += ",reason\n";
  }
  for (const SweepRow& r : rows) {
    csv += std::to_string(r.index);
    for (const std::string& v : r.values) csv += "," + v;
    csv += "," + std::to_string(r.flag) + "," + r.major + "," + r.minor + "," + r.depth + "," + r.range + "," +
           r.criticalAngle + "," + r.etchedLength + "," + r.startsBelow;
    if (o.optics) csv += "," + r.brightness;
    csv += "," + (r.reason.empty() ? std::string() : quoted(r.reason)) + "\n";
  }
  return csv;
}

}  // namespace korv
