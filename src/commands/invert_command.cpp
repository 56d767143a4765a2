// `korvandelite invert`: the energy and angle of particles from measured track openings.
#include "commands/inverse_commands.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "commands/inverse_provenance.h"
#include "commands/measurement_csv.h"
#include "commands/provenance.h"
#include "commands/scripted_options.h"
#include "etch_model/law_table_file.h"
#include "inversion/law_bounds.h"
#include "inversion/table_cache.h"
#include "inversion/track_inversion.h"
#include "io/free_format.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "track/range_table.h"

namespace korv {
namespace {

// Serves twice: as the start of the default energy range and as the lowest LO that --energy-range
// accepts.
constexpr double kLowestEnergy = 0.1;  // [MeV]: no track is admitted below it

// Both ends belong to the range. The same type holds the limits an option must stay within and the
// search region that results, energy in MeV or angle in degrees.
struct Range {
  double lo = 0, hi = 0;
};

// Filled by the parser through references. The optional members tell "not given" from a value,
// which decides whether a CSV column is required and which combinations are refused; the plain
// members start at the defaults used when the option is absent.
struct InvertOptions {
  std::optional<double> major, minor, depth, depthBelowOriginal;
  double sigma = kDefaultAxisSigma;
  double sigmaDepth = kDefaultDepthSigma;
  std::optional<double> time, vb;
  std::string detector = "C";
  std::optional<std::string> law;  // 1 to 5 or table:FILE
  std::string constants;
  // Kept as text because the highest energy allowed is known only after the range table has been
  // read, well after parsing.
  std::string energyRange, angleRange;
  int fineness = 3;
  bool json = false;
  std::string measurements, out;
  int threads = 0;
  std::optional<std::string> table;  // the measurements' CSV itself, in place of the file
  bool strict = false;               // a bad row refuses the whole file
};

// One track to invert: its measurement and its etching conditions.
struct TrackInput {
  // When problem is not empty the measurement, time and vb are still defaults and must not be
  // used: buildTables, invertAll and rebuildContradictedTables test problem first.
  Measurement m;
  double time = 0, vb = 0;
  std::string problem;  // why a row of the file cannot be inverted ("" when it can)
};

// The tracks of a measurement file and the file's own columns, carried into the results.
struct TrackTable {
  // tracks and rows run in step: entry k of both is data row k of the file, refused rows included.
  // The writing of the results relies on this to put the input's fields beside the right
  // inversion.
  std::vector<TrackInput> tracks;
  std::vector<std::string> columns;             // the input's header
  std::vector<std::vector<std::string>> rows;   // the input's fields, row by row
  size_t refused = 0;                           // rows with a problem
};

// Splits at the first colon, so "0.5:4" gives lo 0.5 and hi 4. Throws RunError naming the option
// when a part is not a number or the range does not fit the limits.
Range parseRange(const std::string& option, const std::string& text, Range limits) {
  const size_t colon = text.find(':');
  Range r;
  if (colon == std::string::npos || !parseFreeNumber(text.substr(0, colon), r.lo) ||
      !parseFreeNumber(text.substr(colon + 1), r.hi)) {
    throw RunError(option + ": \"" + text + "\" is not LO:HI");
  }
  // Written as !(lo < hi) so that a NaN fails as well as an empty range such as 2:2. The limits
  // themselves are allowed: 0:90 passes for angles.
  if (!(r.lo < r.hi) || r.lo < limits.lo || r.hi > limits.hi) {
    throw RunError(option + ": " + text + " must rise within " + numberText(limits.lo) + ":" + numberText(limits.hi));
  }
  return r;
}

// An option that was not given passes. The plain sigma members convert to an engaged optional, so
// they are checked too. Infinity and NaN are caught first because numberText would give an empty
// text for them in the second message.
void requirePositive(const std::string& option, const std::optional<double>& v) {
  if (v && !std::isfinite(*v)) throw RunError(option + ": not a finite number");
  if (v && !(*v > 0)) throw RunError(option + ": " + numberText(*v) + " is not above 0");
}

// A minor axis beyond the major by more than this many sigma is noted (noise makes a round
// opening's minor axis the larger one about half the time).
constexpr double kMinorBeyondMajorSigmas = 3;
// The column of a depth measured below the original surface (most publications give that).
constexpr const char* kDepthBelowOriginal = "depth_below_original_surface_um";


// The measurement's chi2 can be computed: each value within reach of its sigma.
void checkMeasurement(const Measurement& m, const std::string& majorWhere, const std::string& minorWhere,
                      const std::string& depthWhere) {
  requireComputableChi2(m.majorAxis, m.sigmaMajor, majorWhere);
  // An unmeasured minor axis is held as 0, a placeholder that must not be judged as a value;
  // minorMeasured tells the two apart.
  if (m.minorMeasured) requireComputableChi2(m.minorAxis, m.sigmaMinor, minorWhere);
  if (m.depth) requireComputableChi2(*m.depth, m.sigmaDepth, depthWhere);
}

// What the reader of a track's results must know about its measurement.
std::vector<std::string> measurementNotes(const Measurement& m) {
  std::vector<std::string> notes;
  // The difference is judged against the combined sigma. With 0.1 um on each axis that is 0.141
  // um, so the note appears once the minor axis is more than about 0.42 um larger. The note spells
  // out the 3, so its text must change together with the constant.
  const double excess = m.minorAxis - m.majorAxis;
  if (m.minorMeasured && excess > kMinorBeyondMajorSigmas * std::hypot(m.sigmaMajor, m.sigmaMinor)) {
    notes.push_back("the minor axis exceeds the major axis by more than 3 sigma");
  }
  return notes;
}

// Row `r` of the file as a track; throws RunError naming the row and the column of a value
// that does not fit.
TrackInput readTrack(const InvertOptions& o, const MeasurementTable& t, size_t r) {
  TrackInput in;
  // Dereferenced without a test: this column is asked for as required, so a row without it has to
  // leave through the exception.
  in.m.majorAxis = *t.number(r, "major_axis_um", true, true);
  // A minor axis left empty was not measured (a normal-incidence radius).
  const std::optional<double> minor = t.number(r, "minor_axis_um", false, true);
  in.m.minorMeasured = minor.has_value();
  in.m.minorAxis = minor.value_or(0);
  in.m.depth = t.number(r, "depth_um", false, true);
  const std::optional<double> belowOriginal = t.number(r, kDepthBelowOriginal, false, true);
  // A sigma in the row wins over the option; an empty field or a missing column falls back to
  // --sigma or --sigma-depth.
  in.m.sigmaMajor = t.number(r, "sigma_major_um", false, true).value_or(o.sigma);
  in.m.sigmaMinor = t.number(r, "sigma_minor_um", false, true).value_or(o.sigma);
  in.m.sigmaDepth = t.number(r, "sigma_depth_um", false, true).value_or(o.sigmaDepth);
  // The column is required just when the option was not given, so one of the two is there when
  // in.time and in.vb are set below. A value in the row wins over the option.
  const std::optional<double> time = t.number(r, "etch_time_h", !o.time, true);
  const std::optional<double> vb = t.number(r, "bulk_etch_rate_um_per_h", !o.vb, true);
  in.time = time ? *time : *o.time;
  in.vb = vb ? *vb : *o.vb;
  // Has to follow the setting of time and vb, since the removed layer is this row's own vb x time.
  // For 20 um below the original surface after 5 h at 1.2 um/h, 6 um are taken off and 14 um are
  // compared with the model.
  if (belowOriginal) {
    if (in.m.depth) throw RunError(t.where(r, kDepthBelowOriginal) + ": give the depth in one column, not both");
    in.m.depth = depthBelowEtchedSurface(*belowOriginal, in.vb * in.time, t.where(r, kDepthBelowOriginal));
  }
  // Runs on the converted depth, the one chi2 will use, but names the column the row actually
  // filled.
  checkMeasurement(in.m, t.where(r, "major_axis_um"), t.where(r, "minor_axis_um"),
                   t.where(r, belowOriginal ? kDepthBelowOriginal : "depth_um"));
  return in;
}

// The tracks of the CSV file, every value checked before anything is computed. A row whose
// values do not fit (a noisy negative depth among 200 tracks) keeps its place with the
// reason and the others are inverted; with --strict it refuses the file, and so does a file
// none of whose rows fits.
TrackTable readTracks(const InvertOptions& o) {
  const MeasurementTable t = measurementTable(o.measurements, o.table);
  for (const std::string& note : t.notes()) std::cerr << "korvandelite invert: note: " << note << "\n";
  std::vector<std::string> required = {"major_axis_um", "minor_axis_um"};  // the minor's fields may be empty
  if (!o.time) required.push_back("etch_time_h");
  if (!o.vb) required.push_back("bulk_etch_rate_um_per_h");
  // Stands outside the loop's try, so a missing column refuses the whole file even without
  // --strict: no row could be read.
  t.require(required, {"depth_um", kDepthBelowOriginal, "sigma_major_um", "sigma_minor_um", "sigma_depth_um",
                       "etch_time_h", "bulk_etch_rate_um_per_h"});
  TrackTable table;
  table.columns = t.header();
  for (size_t r = 0; r < t.rows(); ++r) {
    // Stored before the row is read, so that a row which then throws still has its fields in place
    // and rows stays in step with tracks.
    table.rows.push_back(t.fields(r));
    try {
      table.tracks.push_back(readTrack(o, t, r));
    } catch (const RunError& e) {
      if (o.strict) throw;
      // A default track carrying just the reason holds the row's place, so the index in the
      // results still counts the rows of the file.
      TrackInput refused;
      refused.problem = e.what();
      table.tracks.push_back(refused);
      ++table.refused;
    }
  }
  // Nothing to invert is a failure, not an empty success: the first row's reason.
  if (table.refused == t.rows()) throw RunError(table.tracks.front().problem);
  if (table.refused > 0) {
    std::cerr << "korvandelite invert: note: " << table.refused << " of " << t.rows()
              << " rows could not be inverted (the reason column says why; --strict refuses the file instead)\n";
  }
  return table;
}

// The counterpart of readTrack for a track given by options: the same conversion of the depth and
// the same chi2 check, with options named in the messages instead of cells. Here --sigma covers
// both axes.
TrackInput singleTrack(const InvertOptions& o) {
  if (!o.major) throw RunError("--major and --minor, or --measurements, are needed");
  if (!o.time || !o.vb) {
    throw RunError(std::string("missing options: ") + (!o.time && !o.vb ? "--time, --vb" : !o.time ? "--time" : "--vb"));
  }
  if (o.depth && o.depthBelowOriginal) throw RunError("--depth-below-original: not with --depth (give the depth one way)");
  TrackInput in;
  // Without --minor only the major axis was measured (a normal-incidence radius).
  in.m = {*o.major, o.minor.value_or(0), o.depth, o.sigma, o.sigma, o.sigmaDepth, o.minor.has_value()};
  in.time = *o.time;
  in.vb = *o.vb;
  if (o.depthBelowOriginal) {
    in.m.depth = depthBelowEtchedSurface(*o.depthBelowOriginal, in.vb * in.time, "--depth-below-original");
  }
  // Comes after the conversion, so that the depth checked is the one below the etched surface.
  checkMeasurement(in.m, "--major", "--minor", o.depthBelowOriginal ? "--depth-below-original" : "--depth");
  return in;
}

// The law as the inputs record it: its number, or "table:FILE" as given.
Json lawInputJson(const InvertOptions& o, const Conditions& c) {
  if (c.law == kTableLaw) return *o.law;
  return c.law;
}

// What all tracks of a run share. The etching time and bulk rate are left unset here, as they may
// differ from row to row; conditionsOf and invertAll fill them in. Throws RunError for a law or
// constants that do not go with the detector.
Conditions baseConditions(const InvertOptions& o, const std::filesystem::path& dataDir) {
  Conditions c;
  // Taking the first character relies on the parser having admitted just "C" or "M".
  c.detector = o.detector[0];
  c.dataDir = dataDir;
  c.fineness = o.fineness;
  if (c.detector == 'C') {
    const std::string law = o.law.value_or(DefaultAnswers::kLaw);
    // Decided before std::stoi, which would throw its own exception on "table:FILE" instead of a
    // RunError.
    if (namesLawTable(law)) {
      c.law = kTableLaw;
      c.lawTable = readLawTableOption("--law", law);
      if (!o.constants.empty()) throw RunError("--constants: only laws 1 and 2 take own constants");
      return c;
    }
    c.law = std::stoi(law);
    if (!o.constants.empty()) {
      c.constants = parseLawConstants("--constants", o.constants, c.law);
      // Tested here, before any table is built, so that constants which can give no track end with
      // a clear message rather than with a search that finds nothing.
      if (!lawCanEtch(c.law, c.constants)) {
        throw RunError("--constants: this law cannot etch a track (V never above 1, or below 1 somewhere)");
      }
    }
  } else if (o.law || !o.constants.empty()) {
    // Refused rather than ignored, so that nobody takes the results for ones computed with the law
    // they named.
    throw RunError("--law: only the CR-39 detector (C) takes a law");
  }
  return c;
}

// The forward tables of every set of etching conditions among the tracks, cached.
struct Tables {
  // Keyed by (etching time, bulk rate), compared exactly. 200 tracks etched 6 h at 1.2 um/h share
  // one table; a row with 1.21 um/h needs a second one. tables and surrogates hold the same keys.
  std::map<std::pair<double, double>, std::unique_ptr<ForwardTable>> tables;
  std::map<std::pair<double, double>, std::unique_ptr<Surrogate>> surrogates;
  std::set<std::pair<double, double>> fromCache;  // read from the cache, not built by this run
};

Conditions conditionsOf(const Conditions& base, const std::pair<double, double>& timeAndRate) {
  Conditions c = base;
  c.etchTime = timeAndRate.first;
  c.Vb = timeAndRate.second;
  return c;
}

// Builds or loads one table for each distinct pair of etching conditions, in track order, with a
// surrogate made from it for the inversions to query.
Tables buildTables(const Conditions& base, const std::vector<TrackInput>& tracks, const TableAxis& energy,
                   const TableAxis& angle, int threads, const ProgressSink& progress) {
  Tables t;
  for (const TrackInput& in : tracks) {
    const std::pair<double, double> key{in.time, in.vb};
    // Refused rows hold time 0 and rate 0; without this test they would ask for a table of those
    // conditions.
    if (!in.problem.empty() || t.tables.count(key) != 0) continue;
    bool cached = false;
    auto table = std::make_unique<ForwardTable>(
        cachedForwardTable(conditionsOf(base, key), energy, angle, tableCacheDir(), threads, progress, &cached));
    // Remembered because a table read from the cache is compared with the forward model later,
    // while one just built by this run is not.
    if (cached) t.fromCache.insert(key);
    // Made while the local pointer still owns the table. The move that follows hands over the
    // pointer and leaves the table itself at the same address.
    t.surrogates[key] = std::make_unique<Surrogate>(*table);
    t.tables[key] = std::move(table);
  }
  return t;
}

// A cached table that the forward model contradicts (by more than a tenth of the
// measurement's sigma) at the nodes around the solutions is dropped and built anew; returns
// whether any was. At most kCheckedCells cells per table are checked, those of the first
// solutions in track order.
bool rebuildContradictedTables(const Conditions& base, Tables& t, const std::vector<TrackInput>& tracks,
                               const std::vector<Inversion>& results, int threads) {
  constexpr size_t kCheckedCells = 8;
  constexpr double kAgreementInSigmas = 0.1;
  bool rebuilt = false;
  for (const std::pair<double, double>& key : t.fromCache) {
    std::vector<std::pair<double, double>> points;
    // Starts at infinity so that the first matching track sets it; the strictest sigma among the
    // tracks visited then decides. A sigma of 0.1 um gives a tolerance of 0.01 um.
    double tolerance = INFINITY;
    for (size_t k = 0; k < tracks.size() && points.size() < kCheckedCells; ++k) {
      // Only tracks etched under this table's conditions say anything about it, and refused rows
      // have no inversion to look at.
      if (!tracks[k].problem.empty() || std::pair<double, double>{tracks[k].time, tracks[k].vb} != key) continue;
      tolerance = std::min({tolerance, kAgreementInSigmas * tracks[k].m.sigmaMajor,
                            kAgreementInSigmas * tracks[k].m.sigmaMinor});
      for (const Solution& s : results[k].solutions) points.emplace_back(s.energy, s.angle);
      // A track without a solution is checked at its nearest point, since a wrong table may be the
      // very reason that nothing fitted. A chi2 that is not finite means there is no such point.
      if (results[k].solutions.empty() && std::isfinite(results[k].nearest.chi2)) {
        points.emplace_back(results[k].nearest.energy, results[k].nearest.angle);
      }
    }
    // The loop tests the count before each track, and one track can add several solutions: seven
    // points and a track with three make ten, cut back to eight here.
    if (points.size() > kCheckedCells) points.resize(kCheckedCells);
    const Conditions c = conditionsOf(base, key);
    ForwardTable& table = *t.tables[key];
    // With no points there is nothing to compare, and the table is kept.
    if (points.empty() || tableAgreesWithModel(c, table, points, tolerance, threads)) continue;
    // The old entry goes before the rebuilding, and its key is taken from the table's own axes,
    // which are the ones it was stored under.
    dropCachedTable(tableCacheDir(), tableKey(c, table.energy, table.angle));
    table = rebuiltForwardTable(c, table.energy, table.angle, tableCacheDir(), threads);
    // The previous surrogate came from the contradicted table, so it has to be replaced along with
    // it; otherwise the second inversion would repeat the first one's answers.
    t.surrogates[key] = std::make_unique<Surrogate>(table);
    rebuilt = true;
  }
  // Each cached table has now been checked or rebuilt, so a second call would find nothing to do.
  t.fromCache.clear();
  return rebuilt;
}

// Inverts the tracks in parallel against tables that are only read. The results come back in track
// order whatever order the threads finish in; a refused row keeps a default Inversion.
std::vector<Inversion> invertAll(const Conditions& base, const Tables& tables, const std::vector<TrackInput>& tracks,
                                 const ProgressSink& progress, int threads) {
  std::vector<Inversion> results(tracks.size());
  std::atomic<long> done{0};
  Progress shown(progress, "tracks", static_cast<long>(tracks.size()));
  // Each call writes just its own element of results, so no lock is needed. 0 threads means all
  // available cores.
  runChunks(static_cast<int>(tracks.size()), threads > 0 ? threads : availableCores(), [&](int k) {
    const TrackInput& in = tracks[static_cast<size_t>(k)];
    Conditions c = base;
    c.etchTime = in.time;
    c.Vb = in.vb;
    // buildTables must have run over the same tracks: at() throws where a pair of conditions has
    // no surrogate.
    if (in.problem.empty()) results[static_cast<size_t>(k)] = invertTrack(c, *tables.surrogates.at({in.time, in.vb}), in.m);
    // Refused rows are counted too, so that the progress reaches the total. The counter is atomic
    // because several threads advance it.
    shown.advance(++done);
  });
  return results;
}

// A number in JSON, or null where none was given.
Json jsonNumber(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// withSigmas is false for the nearest point of a track without a solution, which is then given by
// its position, model opening and chi2, without uncertainties or bounds.
Json solutionJson(const Solution& s, bool withSigmas) {
  Json j = {{"energy_MeV", s.energy}, {"angle_deg", s.angle}};
  if (withSigmas) {
    j["energy_sigma_MeV"] = jsonNumber(s.energySigma);
    j["angle_sigma_deg"] = jsonNumber(s.angleSigma);
    j["correlation"] = jsonNumber(s.correlation);
    j["energy_lower_MeV"] = s.energyBounds.lower;
    j["energy_upper_MeV"] = s.energyBounds.upper;
    j["angle_lower_deg"] = s.angleBounds.lower;
    j["angle_upper_deg"] = s.angleBounds.upper;
    j["at_bound"] = s.atBound;
    j["notes"] = s.notes;
  }
  // The way through numberText gives the JSON the same rounded digits as the text and the CSV
  // show.
  j["major_axis_um"] = std::stod(numberText(s.model.majorAxis));
  j["minor_axis_um"] = std::stod(numberText(s.model.minorAxis));
  j["depth_um"] = std::stod(numberText(s.model.depth));
  j["chi2"] = s.chi2;
  return j;
}

// Records the inputs as they were used, defaults included, so that the output alone tells how to
// repeat the inversion. "nearest" appears only when there is no solution and some track develops
// in the search region.
Json inversionJson(const InvertOptions& o, const Conditions& c, const TrackInput& in, const Inversion& r,
                             Range energy, Range angle) {
  Json solutions = Json::array();
  for (const Solution& s : r.solutions) solutions.push_back(solutionJson(s, true));
  Json inputs = {{"major_axis_um", in.m.majorAxis}, {"minor_axis_um", in.m.minorMeasured ? Json(in.m.minorAxis) : Json(nullptr)},
                           {"sigma_um", in.m.sigmaMajor}, {"etch_time_h", in.time},
                           {"bulk_etch_rate_um_per_h", in.vb}, {"detector", o.detector},
                           {"fineness", o.fineness}, {"energy_range_MeV", {energy.lo, energy.hi}},
                           {"angle_range_deg", {angle.lo, angle.hi}}};
  // This is the depth that was compared. When it was given below the original surface, that figure
  // is recorded as well, under its own key.
  if (in.m.depth) {
    inputs["depth_um"] = *in.m.depth;  // below the post-etched surface
    inputs["sigma_depth_um"] = in.m.sigmaDepth;
  }
  if (o.depthBelowOriginal) inputs["depth_below_original_surface_um"] = *o.depthBelowOriginal;
  if (c.detector == 'C') inputs["law"] = lawInputJson(o, c);
  if (!c.constants.empty()) {
    Json a = Json::array();
    // A float widened directly would print its binary tail: 0.1f becomes 0.10000000149011612.
    // Through its shortest text it is recorded as 0.1.
    for (float v : c.constants) a.push_back(std::stod(numberText(v)));
    inputs["constants"] = a;
  }
  Json j = programJson();
  j["solutions"] = solutions;
  j["inputs"] = inputs;
  j["notes"] = measurementNotes(in.m);
  if (r.solutions.empty() && std::isfinite(r.nearest.chi2)) j["nearest"] = solutionJson(r.nearest, false);
  return j;
}

// "V +- S UNIT (68 %: L to U)", the sigma left out where none was given.
std::string valueText(double value, double sigma, const ProfileInterval& bounds, const char* unit) {
  // Gives for example "5.2 +- 0.1 MeV (68 %: 5.1 to 5.3)". Where the sigma is not finite the
  // bounds still follow the value.
  std::string text = numberText(value);
  if (std::isfinite(sigma)) text += " +- " + numberText(sigma);
  text += std::string(" ") + unit + " (68 %: " + numberText(bounds.lower) + " to " + numberText(bounds.upper) + ")";
  return text;
}

std::string inversionText(const TrackInput& in, const Inversion& r) {
  std::ostringstream out;
  for (const std::string& note : measurementNotes(in.m)) out << "note: " << note << "\n";
  // Branches are numbered from 0 in the order of r.solutions, the same numbers as in the CSV's
  // branch column.
  for (size_t b = 0; b < r.solutions.size(); ++b) {
    const Solution& s = r.solutions[b];
    out << "branch " << b << ": energy " << valueText(s.energy, s.energySigma, s.energyBounds, "MeV") << ", angle "
        << valueText(s.angle, s.angleSigma, s.angleBounds, "deg") << ", correlation "
        << (std::isfinite(s.correlation) ? numberText(s.correlation) : "not given") << "; model major "
        << numberText(s.model.majorAxis) << " um, minor " << numberText(s.model.minorAxis) << " um, depth "
        << numberText(s.model.depth) << " um; chi2 " << numberText(s.chi2) << (s.atBound ? "; at bound" : "") << "\n";
    for (const std::string& note : s.notes) out << "  note: " << note << "\n";
  }
  if (r.solutions.empty()) {
    out << "no solution";
    // A chi2 that is not finite marks that the search met no developing track at all, which is a
    // different answer from a poor fit.
    if (std::isfinite(r.nearest.chi2)) {
      out << ": nearest energy " << numberText(r.nearest.energy) << " MeV, angle " << numberText(r.nearest.angle)
          << " deg, chi2 " << numberText(r.nearest.chi2);
    } else {
      out << ": no track develops in the search region";
    }
    out << "\n";
  }
  return out.str();
}

// The results' own columns; the input's columns follow them.
const std::vector<std::string> kResultColumns = {
    "index", "branch", "energy_MeV", "angle_deg", "energy_sigma_MeV", "angle_sigma_deg", "correlation",
    "energy_lower_MeV", "energy_upper_MeV", "angle_lower_deg", "angle_upper_deg", "model_major_axis_um",
    "model_minor_axis_um", "model_depth_um", "chi2", "at_bound", "reason"};
// Counts the columns between index and reason, so it must follow each change to kResultColumns. A
// row without a solution is the index, 15 commas that open the empty fields and one more comma
// before the reason: 17 columns.
constexpr size_t kEmptySolutionFields = 15;  // branch to at_bound of a track without a solution

// A CSV field: quoted where it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside a quoted field is doubled, so the text 5" disc, A becomes "5"" disc, A".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The notes as one CSV field, joined by "; ".
std::string notesField(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& n : notes) text += (text.empty() ? "" : "; ") + n;
  // Quoted after the joining, so that a comma in one note cannot split the reason into two
  // columns.
  return csvField(text);
}

// The header: the results' columns, then the input's under their own names (one that a
// result column already has is called input_NAME), so that the results join back to the
// lab's own table by its track ids and sample names.
std::string resultsHeader(const std::vector<std::string>& inputColumns) {
  std::string header;
  for (const std::string& c : kResultColumns) header += (header.empty() ? "" : ",") + c;
  for (const std::string& c : inputColumns) {
    // An input column called chi2 comes out as input_chi2, while major_axis_um keeps its name
    // because the result's column is model_major_axis_um.
    const bool taken = std::find(kResultColumns.begin(), kResultColumns.end(), c) != kResultColumns.end();
    header += "," + csvField(taken ? "input_" + c : c);
  }
  return header + "\n";
}

// Each field brings its own leading comma, so the text can follow the reason column directly and
// is empty when nothing is carried.
std::string carriedFields(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& f : fields) text += "," + csvField(f);
  return text;
}

// Gives at least one row for each track: one per solution, or a single row with the reason. Two
// solutions give two rows with the same index, branches 0 and 1, each repeating the input's
// fields.
std::string csvRows(size_t index, const TrackInput& in, const Inversion& r, const std::vector<std::string>& carried) {
  const std::string input = carriedFields(carried);
  if (!in.problem.empty()) {
    return std::to_string(index) + std::string(kEmptySolutionFields, ',') + "," + csvField(in.problem) + input + "\n";
  }
  const std::vector<std::string> trackNotes = measurementNotes(in.m);
  std::string rows;
  for (size_t b = 0; b < r.solutions.size(); ++b) {
    const Solution& s = r.solutions[b];
    std::vector<std::string> notes = trackNotes;
    notes.insert(notes.end(), s.notes.begin(), s.notes.end());
    // The order must match kResultColumns field by field. numberText gives an empty text for a
    // number that is not finite, so a sigma that could not be given leaves an empty field and the
    // columns stay aligned.
    rows += std::to_string(index) + "," + std::to_string(b) + "," + numberText(s.energy) + "," + numberText(s.angle) +
            "," + numberText(s.energySigma) + "," + numberText(s.angleSigma) + "," + numberText(s.correlation) + "," +
            numberText(s.energyBounds.lower) + "," + numberText(s.energyBounds.upper) + "," +
            numberText(s.angleBounds.lower) + "," + numberText(s.angleBounds.upper) + "," +
            numberText(s.model.majorAxis) + "," + numberText(s.model.minorAxis) + "," + numberText(s.model.depth) +
            "," + numberText(s.chi2) + "," + (s.atBound ? "1" : "0") + "," + notesField(notes) + input + "\n";
  }
  if (r.solutions.empty()) {
    std::vector<std::string> notes = trackNotes;
    notes.push_back(std::isfinite(r.nearest.chi2) ? "no solution; nearest chi2 " + numberText(r.nearest.chi2)
                                                  : "no solution; no track develops in the search region");
    rows += std::to_string(index) + std::string(kEmptySolutionFields, ',') + "," + notesField(notes) + input + "\n";
  }
  return rows;
}

// The options of a CSV inversion, for the file's provenance.
Json csvInputs(const InvertOptions& o, const Conditions& c, Range energy, Range angle) {
  Json inputs = {{"measurements", o.measurements}, {"detector", o.detector}};
  if (c.detector == 'C') inputs["law"] = lawInputJson(o, c);
  if (!c.constants.empty()) {
    Json a = Json::array();
    for (float v : c.constants) a.push_back(std::stod(numberText(v)));
    inputs["constants"] = a;
  }
  // Recorded only when given as options; rows with their own time or rate override them, and those
  // values stand in the carried columns.
  if (o.time) inputs["etch_time_h"] = *o.time;
  if (o.vb) inputs["bulk_etch_rate_um_per_h"] = *o.vb;
  inputs["sigma_um"] = o.sigma;
  inputs["sigma_depth_um"] = o.sigmaDepth;
  inputs["fineness"] = o.fineness;
  inputs["energy_range_MeV"] = {energy.lo, energy.hi};
  inputs["angle_range_deg"] = {angle.lo, angle.hi};
  return inputs;
}

// The parser keeps references to the members of o, so o must stay alive until parsing is over. The
// checks attached here are relied on later, when baseConditions reads the detector's first
// character and the law's number.
void addOptions(CLI::App& app, InvertOptions& o) {
  app.add_option("--major", o.major, "major axis of the opening [um]");
  app.add_option("--minor", o.minor, "minor axis of the opening [um] (left out where it was not measured)");
  app.add_option("--depth", o.depth, "track depth below the post-etched surface [um]");
  app.add_option("--depth-below-original", o.depthBelowOriginal,
                 "track depth below the original surface [um] (as most publications give it; the removed layer "
                 "vb x time is taken off)");
  app.add_option("--sigma", o.sigma, "standard uncertainty of each axis [um] (0.1)");
  app.add_option("--sigma-depth", o.sigmaDepth, "standard uncertainty of the depth [um] (0.2)");
  app.add_option("--time", o.time, "etching time [h]");
  app.add_option("--vb", o.vb, "bulk etch rate [um/h]");
  app.add_option("--law", o.law,
                 std::string("CR-39 law 1 to 5 (default ") + DefaultAnswers::kLaw +
                     "), or table:FILE: a CSV residual_range_um,V (monotone cubic between rows, held beyond them)")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Exactly one digit from 1 to 5 or the table form; an empty answer tells the parser
            // that the text is accepted.
            if (namesLawTable(text) || (text.size() == 1 && text[0] >= '1' && text[0] <= '5')) return "";
            return "not a law: 1 to 5, or table:FILE";
          },
          "1..5|table:FILE"));
  app.add_option("--constants", o.constants, "own constants of laws 1 and 2: A1,A2,...");
  app.add_option("--detector", o.detector, "C (CR-39, with --law) or M")->check(CLI::IsMember({"C", "M"}));
  app.add_option("--energy-range", o.energyRange, "LO:HI [MeV] (0.1 to the range table's last energy)");
  app.add_option("--angle-range", o.angleRange, "LO:HI [deg] from the surface (0:90)");
  app.add_option("--fineness", o.fineness, "fineness of track formation 1, 2 or 3 (3)")->check(CLI::Range(1, 3));
  app.add_flag("--json", o.json, "the results as JSON");
  app.add_option("--measurements", o.measurements, "CSV of measured tracks");
  app.add_option("--out", o.out, "results CSV for --measurements (- for standard output)");
  app.add_flag("--strict", o.strict, "with --measurements: a row that does not fit refuses the file");
  app.add_option("--threads", o.threads, "cores of the table and the inversions (0: all)")->check(CLI::NonNegativeNumber);
}

// What an inversion gives: the text (or JSON) of one track or the CSV of many, and what the
// CSV's provenance records.
struct InvertResults {
  // For one track only the text is filled, as no provenance is written for it.
  std::string text;
  Json inputs;
  std::filesystem::path rangeTable;
  LawTablePointer lawTable;
};

// The whole run short of writing: option checks, shared conditions, search region, tracks, forward
// tables, inversions, then the text. Cheap checks come first, so that a wrong option or row is
// reported before any table is built.
InvertResults invertResults(const InvertOptions& o, const CommandContext& context) {
  requirePositive("--major", o.major);
  requirePositive("--minor", o.minor);
  requirePositive("--depth", o.depth);
  requirePositive("--depth-below-original", o.depthBelowOriginal);
  requirePositive("--sigma", o.sigma);
  requirePositive("--sigma-depth", o.sigmaDepth);
  requirePositive("--time", o.time);
  requirePositive("--vb", o.vb);
  const bool many = !o.measurements.empty();
  if (!many && !o.major) throw RunError("--major and --minor, or --measurements, are needed");
  if (many && o.out.empty()) throw RunError("--measurements needs --out (a CSV file, or - for standard output)");
  if (!many && !o.out.empty()) throw RunError("--out: only with --measurements");
  // When the CSV was handed over as text, the name of the measurements is just a label for
  // messages and there is no file to protect.
  if (!o.table) refuseOutputOverInput(o.out, o.measurements);
  if (many && (o.major || o.minor || o.depth || o.depthBelowOriginal)) {
    throw RunError("--major, --minor and --depth: not with --measurements");
  }
  const Conditions base = baseConditions(o, context.dataDir);
  RangeTable rangeTable;
  // Which range table applies depends on the conditions, so baseConditions has to run before. Its
  // last energy bounds the search, since there are no ranges beyond it.
  loadRangeTable(rangeTableFile(base), rangeTable);
  const double lastEnergy = rangeTable.tableEnergy[RangeTable::kRows];
  const Range energy = o.energyRange.empty() ? Range{kLowestEnergy, lastEnergy}
                                             : parseRange("--energy-range", o.energyRange, {kLowestEnergy, lastEnergy});
  const Range angle = o.angleRange.empty() ? Range{0, 90} : parseRange("--angle-range", o.angleRange, {0, 90});
  if (!many && o.strict) throw RunError("--strict: only with --measurements");
  const TrackTable table = many ? readTracks(o) : TrackTable{{singleTrack(o)}, {}, {{}}, 0};
  const std::vector<TrackInput>& tracks = table.tracks;

  const TableAxis energyAxis = tableAxis(energy.lo, energy.hi, kTableEnergyStep);
  const TableAxis angleAxis = tableAxis(angle.lo, angle.hi, kTableAngleStep);
  const std::string nodes = std::to_string(energyAxis.count * angleAxis.count);
  Tables tables = reportingOutOfMemory("building the forward table of " + nodes + " nodes",
                                       [&] { return buildTables(base, tracks, energyAxis, angleAxis, o.threads, context.progress); });
  const std::string inverting = "inverting " + std::to_string(tracks.size()) + " measured track" +
                                (tracks.size() == 1 ? "" : "s");
  // The first pass may rest on cached tables. Its solutions are needed to choose where those
  // tables are compared with the model, so the check cannot come earlier.
  std::vector<Inversion> results = reportingOutOfMemory(
      inverting, [&] { return invertAll(base, tables, tracks, many ? context.progress : ProgressSink{}, o.threads); });
  if (reportingOutOfMemory("checking the cached forward table",
                           [&] { return rebuildContradictedTables(base, tables, tracks, results, o.threads); })) {
    // All tracks are inverted again, not only those of the rebuilt tables, and without a second
    // progress display.
    results = reportingOutOfMemory(inverting, [&] { return invertAll(base, tables, tracks, ProgressSink{}, o.threads); });
  }
  if (!many) {
    return {o.json ? inversionJson(o, base, tracks[0], results[0], energy, angle).dump(2) + "\n"
                   : inversionText(tracks[0], results[0]),
            {}, {}, {}};
  }
  std::string csv = resultsHeader(table.columns);
  // One index for three lists: results, tracks and rows must have kept the file's order.
  for (size_t k = 0; k < results.size(); ++k) csv += csvRows(k, tracks[k], results[k], table.rows[k]);
  return {csv, csvInputs(o, base, energy, angle), rangeTableFile(base), base.lawTable};
}

// Nothing is written until the results are complete, so a failed run leaves an earlier results
// file alone. Only a CSV that goes to a file gets its provenance beside it; standard output
// carries the bare text.
int invertCommand(const InvertOptions& o, const CommandContext& context) {
  const InvertResults r = invertResults(o, context);
  if (o.measurements.empty() || o.out == "-") {
    writeStandardOutput(r.text);
  } else {
    writeWithProvenance(o.out, r.text, inverseProvenance(context, r.inputs, r.rangeTable, r.lawTable));
  }
  return 0;
}

}  // namespace

void requireComputableChi2(double value, double sigma, const std::string& where) {
  // Checked before the inversion because chi2 squares value / sigma: an extreme ratio would
  // overflow or vanish there and make every candidate look alike.
  if (!misfitComputable(value, sigma)) {
    throw RunError(where + ": " + numberText(value) + " um with sigma " + numberText(sigma) +
                   " um: chi2 cannot be computed (value / sigma must lie between " + numberText(kSmallestSignificance) +
                   " and " + numberText(kLargestSignificance) + ")");
  }
}

double depthBelowEtchedSurface(double belowOriginal, double removed, const std::string& where) {
  const double depth = belowOriginal - removed;
  // A depth of exactly 0 is refused as well, and so is NaN, which fails the comparison. With 6 um
  // removed, 5 um below the original surface gives -1 and throws.
  if (!(depth > 0)) {
    throw RunError(where + ": " + numberText(belowOriginal) + " um below the original surface lies within the removed layer of " +
                   numberText(removed) + " um");
  }
  return depth;
}

// At most 7 significant digits without trailing zeros: 1.23456789 gives 1.234568 and 12.5 stays
// 12.5. A number that is not finite gives an empty text, which the CSV uses as an empty field.
std::string numberText(double value) {
  if (!std::isfinite(value)) return "";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  return ec == std::errc() ? std::string(text, end) : "";
}

// Without a precision, std::to_chars picks the shortest digits that read back to the same float,
// so 0.1f gives 0.1 and not its widened value.
std::string numberText(float value) {
  if (!std::isfinite(value)) return "";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "";
}

std::vector<float> parseLawConstants(const std::string& option, const std::string& text, int law) {
  std::string blanks = text;
  // Commas become blanks, so both separators work and runs of them count as one: "1,,2" holds two
  // constants.
  std::replace(blanks.begin(), blanks.end(), ',', ' ');
  std::vector<float> values;
  std::istringstream words(blanks);
  for (std::string word; words >> word;) {
    float v = 0;
    // Each word gets a reader of its own, so that one constant is read at a time and the count of
    // words is the count of constants.
    std::istringstream one(word);
    FreeFormatReader reader(one, option);
    reader.read({field(v, "constant")});
    values.push_back(v);
  }
  // The count is compared after the reading, so a word that is not a number is reported ahead of a
  // wrong count.
  const int wanted = constantCount(law);
  if (wanted == 0) throw RunError(option + ": only laws 1 and 2 take own constants");
  if (static_cast<int>(values.size()) != wanted) {
    throw RunError(option + ": law " + std::to_string(law) + " takes " + std::to_string(wanted) + " constants, not " +
                   std::to_string(values.size()));
  }
  return values;
}

// Uses a fresh parser and fresh options for each call, so nothing carries over between calls. With
// --measurements the arguments must still hold --out, since invertResults asks for it, although no
// file is written here.
std::string invertOutput(const std::vector<std::string>& args, const CommandContext& context,
                         const std::optional<std::string>& table) {
  CLI::App command;
  refuseRepeats(command);
  InvertOptions options;
  addOptions(command, options);
  parseOptions(command, args);
  // Set after parsing because no option leads to it; it comes only from the caller.
  options.table = table;
  return invertResults(options, context).text;
}

CommandAction registerInvert(CLI::App& command) {
  // Parsing happens after this function has returned, and the parser writes into these options by
  // reference. The returned action shares ownership and so keeps them alive; it must be kept until
  // parsing is done and run only afterwards.
  auto options = std::make_shared<InvertOptions>();
  addOptions(command, *options);
  command.footer(
      "Every (energy, angle) that reproduces the measured axes (and depth) within their\n"
      "uncertainties, with 1-sigma uncertainties where the curvature of chi2 gives them and 68 %\n"
      "bounds from the profile of chi2 (one-sided at the search region's ends); one track from the\n"
      "options, or a CSV of them.");
  return [options](const CommandContext& context) { return invertCommand(*options, context); };
}

}  // namespace korv
