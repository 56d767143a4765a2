// Tables of track parameters over grids of energy, etching time, bulk etch rate and angle.
#include "driver/sweep.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <thread>

#include "driver/scripted_run.h"
#include "io/output_file.h"
#include "io/run_lock.h"
#include "model/angles.h"
#include "parallel/cores.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

const char* const kSweptOptions[] = {"--energy", "--time", "--vb", "--angle"};

std::string& answerOf(RunAnswers& a, const std::string& option) {
  if (option == "--energy") return a.energy;
  if (option == "--time") return a.etchTime;
  if (option == "--vb") return a.bulkRate;
  return a.angle;
}

bool isSwept(const std::string& option) {
  for (const char* s : kSweptOptions)
    if (option == s) return true;
  return false;
}

int positiveInteger(const std::string& option, const std::string& text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < 1) throw RunError(option + ": \"" + text + "\" is not a whole number above 0");
  return value;
}

void parseShard(SweepOptions& o, const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) throw RunError("--shard: \"" + text + "\" is not I/N");
  o.shardCount = positiveInteger("--shard", text.substr(slash + 1));
  const std::string index = text.substr(0, slash);
  o.shardIndex = index == "0" ? 0 : positiveInteger("--shard", index);
  if (o.shardIndex >= o.shardCount) throw RunError("--shard: I must lie in 0 to N-1, not " + text);
}

// Combination `index` of the grid: the last axis varies fastest.
std::vector<std::string> combination(const std::vector<SweepAxis>& axes, long index) {
  std::vector<std::string> values(axes.size());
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
  settings.scope.writeFiles = false;
  settings.scope.traceLight = o.optics;
  settings.scope.showAppearance = false;
  settings.scope.threads = 1;  // the combinations already share the cores
  try {
    const ScriptedRun run = runScripted(answers, settings);
    if (run.end == RunEnd::kStopped) {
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
    row.etchedLength = formatFree(r.etchedLength);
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
  const int filled = static_cast<int>(kWidth * done / std::max(total, 1L));
  std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
            << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << done << "/" << total
            << std::flush;
  if (done == total) std::cerr << "\n";
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

SweepOptions parseSweepOptions(const std::vector<std::string>& args) {
  SweepOptions o;
  std::vector<std::string> runArgs;
  std::vector<SweepAxis> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--optics") {
      o.optics = true;
      continue;
    }
    if (i + 1 >= args.size()) throw RunError(option + ": a value is missing");
    const std::string& value = args[++i];
    if (isSwept(option)) {
      given.push_back(parseSweepAxis(option, value));
    } else if (option == "--out") {
      o.outFile = value;
    } else if (option == "--threads") {
      o.threads = positiveInteger(option, value);
    } else if (option == "--shard") {
      parseShard(o, value);
    } else if (option == "--pictures" || option == "--json" || option == "--input") {
      throw RunError(option + ": not an option of sweep");
    } else {
      runArgs.push_back(option);
      runArgs.push_back(value);
    }
  }
  // The fixed answers go through the same checks as those of `run`.
  for (size_t i = 0; i < runArgs.size(); i += 2) setAnswer(o.fixed, runArgs[i], runArgs[i + 1]);
  for (const char* name : kSweptOptions)
    for (const SweepAxis& axis : given)
      if (axis.option == name) o.axes.push_back(axis);
  std::vector<std::string> sweptNames;
  for (const SweepAxis& axis : o.axes) sweptNames.push_back(axis.option);
  checkAnswers(o.fixed, sweptNames);
  if (o.outFile.empty()) throw RunError("missing options: --out");
  return o;
}

std::vector<SweepRow> runSweep(const SweepOptions& o, const std::filesystem::path& dataDir) {
  long total = 1;
  for (const SweepAxis& axis : o.axes) total *= static_cast<long>(axis.values.size());
  std::vector<long> mine;
  for (long i = o.shardIndex; i < total; i += o.shardCount) mine.push_back(i);
  std::vector<SweepRow> rows(mine.size());
  const auto cores = static_cast<unsigned>(availableCores());
  const unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : cores;
  const bool progress = isatty(STDERR_FILENO) != 0;
  std::atomic<size_t> next{0};
  std::atomic<long> done{0};
  std::mutex progressMutex;
  auto work = [&] {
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
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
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
    csv += ",flag,major_axis_um,minor_axis_um,depth_um,range_um,critical_angle_deg,etched_length_um,starts_below_surface";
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

int sweepCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir) {
  const SweepOptions options = parseSweepOptions(args);
  const std::filesystem::path path = options.outFile;
  // One sweep at a time writes a table; the table appears complete or not at all.
  const RunLock lock(RunLock::ofFile(path));
  OutputFile table(path, OutputFile::Mode::kAlwaysReplace);
  const std::vector<SweepRow> rows = runSweep(options, dataDir);
  const std::string csv = sweepCsv(options, rows);
  table.writeRecords(csv, static_cast<long long>(rows.size()));
  table.finish();
  long developed = 0;
  for (const SweepRow& r : rows) developed += r.flag == 1;
  std::cout << rows.size() << " combinations, " << developed << " developed tracks: " << path.string() << "\n";
  return 0;
}

}  // namespace korv
