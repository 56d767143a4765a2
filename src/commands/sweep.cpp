// Tables of track parameters over grids of energy, etching time, bulk etch rate and angle.
#include "commands/sweep.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <iostream>
#include <optional>

#include "commands/scripted_run.h"
#include "io/number_format.h"
#include "model/angles.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

// Computes one row for each combination of the axes' values and hands the rows over in the order
// of their index. planSweep comes first and fixes the rows of this shard and the threads;
// streamSweep then computes on those threads into a small ring of slots, and delivers and empties
// each slot in turn. computeRow makes a scripted run that writes no files, and whatever it throws
// becomes a row through failedRow, so one bad combination does not end the sweep. runSweep
// collects the rows in memory, and the CSV functions turn rows into text.
std::string& answerOf(RunAnswers& a, const std::string& option) {
  if (option == "--energy") return a.energy;
  if (option == "--time") return a.etchTime;
  if (option == "--vb") return a.bulkRate;
  return a.angle;
}

// Combination `index` of the grid: the last axis varies fastest.
std::vector<std::string> combination(const std::vector<SweepAxis>& axes, long index) {
  std::vector<std::string> values(axes.size());
  // The index is read as a number whose digits are the axes' positions. With axes of 2 and 3
  // values, index 4 gives 4 % 3 = 1 on the last axis, leaves 4 / 3 = 1, and gives 1 % 2 = 1 on the
  // first: the second value of each. An axis without values would divide by zero, but such a grid
  // plans no rows.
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
  // A copy for each row, because the threads share `o` and the axis values are written into the
  // answers.
  RunAnswers answers = o.fixed;
  for (size_t k = 0; k < o.axes.size(); ++k) answerOf(answers, o.axes[k].option) = row.values[k];
  ScriptedSettings settings;
  settings.dataDir = dataDir;
  settings.scope = RunScope{};
  // Combinations run side by side in the same folder, so none may write there; the picture formats
  // stay empty for the same reason.
  settings.scope.writeFiles = false;
  settings.scope.traceLight = o.optics;
  settings.scope.showAppearance = false;
  settings.scope.threads = 1;  // the combinations already share the cores
  const ScriptedRun run = runScripted(answers, settings);
  if (run.end == RunEnd::kStopped) {
    for (const std::string& m : stopMessages(run)) {
      // Leading blanks are cut and blank lines dropped, so "  A", "" and " B" become "A; B".
      const size_t first = m.find_first_not_of(' ');
      if (first != std::string::npos) row.reason += (row.reason.empty() ? "" : "; ") + m.substr(first);
    }
    return row;
  }
  const TrackResults& r = run.results.track;
  row.flag = r.developmentFlag;
  const bool developed = r.developmentFlag == 1;
  // A track that did not develop has no size: an empty field (NaN in the arrays), not a 0
  // that a mean or a plot would take for a track.
  if (developed) {
    row.major = formatFree(r.majorAxis);
    row.minor = formatFree(r.minorAxis);
    row.depth = formatFree(r.depth);
    // Filled with or without optics; sweepCsvRow writes it only when the optics were asked for.
    row.brightness = formatFree(run.results.meanBrightness);
  }
  // Narrowed to single precision as in resultJson, so the table and the JSON show the same range
  // and critical angle.
  row.range = formatFree(static_cast<float>(r.tableRange));
  row.criticalAngle = formatFree(static_cast<float>(degreesOf(r.criticalAngle)));
  row.etchedLength = formatFree(etchedLengthShown(r.etchedLength));  // on the walk's 0.001 um grid
  row.startsBelow = r.startsBelowSurface ? "1" : "0";
  row.overEtched = overEtched(run) ? "1" : "0";
  row.reason = developed ? "" : r.outcome;
  return row;
}

// A file the run could not open or read for want of descriptors or memory: the machine's
// shortage, not the combination's input (the message is the system's reason).
bool isShortageOfTheMachine(const std::string& message) {
  // The error number is gone by now, so the system's wording is searched for in the message; a
  // message that lacks it counts as refused input.
  for (const int error : {EMFILE, ENFILE, ENOMEM}) {
    if (message.find(std::strerror(error)) != std::string::npos) return true;
  }
  return false;
}

// The row of a combination whose computation threw: flag 0 and what was thrown. A RunError
// is the combination's own input refused; anything else is a fault of the program or the
// machine, said as such, and the sweep goes on with the other combinations.
SweepRow failedRow(const SweepOptions& o, long index, const std::exception_ptr& error) {
  SweepRow row;
  row.index = index;
  row.values = combination(o.axes, index);
  // Assumed until a RunError shows otherwise, so the other branches need not set it.
  row.notTheInputs = true;
  try {
    std::rethrow_exception(error);
  } catch (const RunError& e) {
    row.reason = e.what();
    row.notTheInputs = isShortageOfTheMachine(row.reason);
  } catch (const std::bad_alloc&) {
    row.reason = "internal error: out of memory computing the combination";
  } catch (const std::exception& e) {
    row.reason = std::string("internal error: ") + e.what();
  } catch (...) {
    row.reason = "internal error: an exception of unknown type";
  }
  return row;
}

// Quotes inside the text are doubled, as CSV readers expect: say "no" becomes "say ""no""".
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The grid's combinations; nothing when they are more than a long holds.
std::optional<long> combinationCount(const std::vector<SweepAxis>& axes) {
  long count = 1;
  for (const SweepAxis& axis : axes) {
    if (__builtin_mul_overflow(count, static_cast<long>(axis.values.size()), &count)) return std::nullopt;
  }
  return count;
}

// "90001 x 89001": the values of each axis.
std::string gridSizes(const std::vector<SweepAxis>& axes) {
  std::string sizes;
  for (const SweepAxis& axis : axes) sizes += (sizes.empty() ? "" : " x ") + std::to_string(axis.values.size());
  return sizes;
}

int sweepThreads(const SweepOptions& o, std::ostream& notes) {
  const int cores = availableCores();
  const int most = kMostThreadsPerCore * cores;
  // Zero or less means one thread per core. A larger request is capped with a note rather than
  // refused.
  if (o.threads <= 0) return cores;
  if (o.threads <= most) return o.threads;
  notes << "korvandelite sweep: note: --threads " << o.threads << " is more than " << kMostThreadsPerCore
        << " per core; " << most << " threads on the " << cores << " cores\n";
  return most;
}

}  // namespace

SweepPlan planSweep(const SweepOptions& o, std::ostream& notes) {
  SweepPlan plan;
  const std::optional<long> combinations = combinationCount(o.axes);
  if (combinations) {
    plan.combinations = *combinations;
    // Rounds up, since the first shards take what is left over. Of 10 combinations in 3 shards,
    // shard 0 gets (10 - 0 + 2) / 3 = 4 rows and shards 1 and 2 get 3 each. A shard whose index is
    // not below the number of combinations has nothing to do.
    if (plan.combinations > o.shardIndex) plan.rows = (plan.combinations - o.shardIndex + o.shardCount - 1) / o.shardCount;
  }
  // The limit is on the rows of this shard, so a grid too large for one sweep can be shared out;
  // one whose count overflows a long is refused even then.
  if (!combinations || plan.rows > kMostSweepRows) {
    const std::string count = combinations ? std::to_string(*combinations) : "more than " + std::to_string(LONG_MAX);
    throw RunError("the grid of " + gridSizes(o.axes) + " values has " + count + " combinations" +
                   (o.shardCount > 1 && combinations ? ", " + std::to_string(plan.rows) + " in this shard" : std::string()) +
                   ": one sweep computes at most " + std::to_string(kMostSweepRows) +
                   " (split the grid, or share it out with --shard I/N)");
  }
  plan.threads = sweepThreads(o, notes);
  return plan;
}

void streamSweep(const SweepOptions& o, const SweepPlan& plan, const RowComputer& compute,
                 const std::function<void(const SweepRow&)>& deliver) {
  // Relies on planSweep having held the rows to kMostSweepRows, which must fit an int.
  const int rows = static_cast<int>(plan.rows);
  const int window = std::max(plan.threads, 1) * kRowsInFlightPerThread;
  // At least one slot even for no rows, because slotOf divides by the number of slots.
  std::vector<SweepRow> slots(static_cast<size_t>(std::min(window, std::max(rows, 1))));
  Progress progress(plan.progress, "sweep", rows);
  // Row k shares its slot with row k + slots.size(). They cannot collide as long as the in-flight
  // limit passed to runChunksInOrder is that same size, so the two must change together.
  auto slotOf = [&](int k) -> SweepRow& { return slots[static_cast<size_t>(k) % slots.size()]; };
  runChunksInOrder(
      rows, plan.threads, static_cast<int>(slots.size()),
      [&](int k) {
        // Shard 1 of 3 computes the indices 1, 4, 7 and so on; k counts the rows within the shard.
        const long index = o.shardIndex + static_cast<long>(k) * o.shardCount;
        try {
          slotOf(k) = compute(index);
        } catch (...) {
          slotOf(k) = failedRow(o, index, std::current_exception());
        }
      },
      [&](int k) {
        // The row is valid only during this call, as the slot is emptied next for a later row; a
        // receiver that keeps it must copy it, as runSweep does.
        deliver(slotOf(k));
        slotOf(k) = SweepRow{};
        progress.advance(k + 1);
      });
}

void streamSweep(const SweepOptions& o, const SweepPlan& plan, const std::filesystem::path& dataDir,
                 const std::function<void(const SweepRow&)>& deliver) {
  streamSweep(o, plan, [&](long index) { return computeRow(o, index, dataDir); }, deliver);
}

std::vector<SweepRow> runSweep(const SweepOptions& o, const std::filesystem::path& dataDir,
                               const ProgressSink& progress) {
  std::vector<SweepRow> rows;
  SweepPlan plan = planSweep(o, std::cerr);
  // Set after planning, because planSweep returns a new plan without a sink.
  plan.progress = progress;
  streamSweep(o, plan, dataDir, [&](const SweepRow& row) { rows.push_back(row); });
  return rows;
}

std::string sweepCsvHeader(const SweepOptions& o) {
  // Only the first shard writes the header, so the shards' outputs can be joined into one table.
  if (o.shardIndex != 0) return "";
  std::string csv = "index";
  for (const SweepAxis& axis : o.axes) {
    const std::string& n = axis.option;
    // The columns here and in sweepCsvRow must keep the same order, the optional brightness
    // included.
    csv += n == "--energy" ? ",energy_MeV" : n == "--time" ? ",etch_time_h" : n == "--vb" ? ",bulk_etch_rate_um_per_h" : ",angle_deg";
  }
  csv += ",flag,major_axis_um,minor_axis_um,depth_um,range_um,critical_angle_deg,etched_length_um,starts_below_original_surface,"
         "over_etched";
  if (o.optics) csv += ",mean_brightness";
  csv += ",reason\n";
  return csv;
}

std::string sweepCsvRow(const SweepOptions& o, const SweepRow& r) {
  std::string csv = std::to_string(r.index);
  for (const std::string& v : r.values) csv += "," + v;
  csv += "," + std::to_string(r.flag) + "," + r.major + "," + r.minor + "," + r.depth + "," + r.range + "," +
         r.criticalAngle + "," + r.etchedLength + "," + r.startsBelow + "," + r.overEtched;
  if (o.optics) csv += "," + r.brightness;
  // Only the reason is quoted, as it can hold commas and quotes of its own; an empty one stays an
  // empty field.
  csv += "," + (r.reason.empty() ? std::string() : quoted(r.reason)) + "\n";
  return csv;
}

std::string sweepCsv(const SweepOptions& o, const std::vector<SweepRow>& rows) {
  std::string csv = sweepCsvHeader(o);
  for (const SweepRow& r : rows) csv += sweepCsvRow(o, r);
  return csv;
}

}  // namespace korv
