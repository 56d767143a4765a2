// `korvandelite fit`: the constants of an etch-rate law from calibration exposures.
#include "commands/inverse_commands.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "commands/inverse_provenance.h"
#include "commands/measurement_csv.h"
#include "commands/provenance.h"
#include "etch_model/etch_rate.h"
#include "etch_model/law_table_curve.h"
#include "etch_model/law_table_file.h"
#include "inversion/law_band.h"
#include "inversion/law_bounds.h"
#include "inversion/law_fit.h"
#include "inversion/law_fit_search.h"
#include "inversion/law_profile.h"
#include "inversion/law_table_fit.h"
#include "inversion/table_cache.h"
#include "io/free_format.h"
#include "model/run_error.h"
#include "track/range_table.h"

namespace korv {
namespace {

// Steps rather than points: lawTable counts k from 0 to this number inclusive, which makes 51
// lines from y = 0 to the largest range.
constexpr int kLawTableRows = 50;  // rows of the tabulated V(y)

// addOptions binds these fields to the parser, so the object must stay in place until the line is
// parsed. lawText is what the user gave; chooseLaw turns it into either lawTable or law, and a set
// lawTable is what sends the run to the table fit.
struct FitOptions {
  int law = 1;
  std::string lawText = "1";  // as given: a law's number, or table:FILE
  LawTablePointer lawTable;   // with table:FILE: the rows a table fit starts from
  std::string tableNodes;     // residual ranges [um] of the fitted rows (the table's own when empty)
  double smoothness = kDefaultSmoothness;  // weight of the penalty on the bends of ln V
  std::string tableOut;       // the fitted table, a CSV for run --law table:FILE
  std::string measurements;
  double sigma = kDefaultAxisSigma;
  std::string start;
  std::string constants;  // held while --fit-vb fits the rate alone (laws 1 and 2)
  bool fitVb = false;
  std::string out;
  bool json = false;
  bool profile = false;  // intervals from the profile of chi2
  int threads = 0;
  std::optional<std::string> table;  // the measurements' CSV itself, in place of the file
};

// Turns the rows of the measurements into calibrations, one each and in their order, so the index
// in the residual tables is the row counted from 0. Notes about the table go to standard error and
// leave standard output to the results.
std::vector<Calibration> readCalibrations(const FitOptions& o) {
  const MeasurementTable t = measurementTable(o.measurements, o.table);
  for (const std::string& note : t.notes()) std::cerr << "korvandelite fit: note: " << note << "\n";
  // The first list names the columns that must be there, the second those that may be. Values from
  // the first are dereferenced at once below, while those from the second stay optional or take a
  // default.
  t.require({"energy_MeV", "angle_deg", "etch_time_h", "bulk_etch_rate_um_per_h", "major_axis_um", "minor_axis_um"},
            {"depth_um", "depth_below_original_surface_um", "sigma_major_um", "sigma_minor_um", "sigma_depth_um"});
  std::vector<Calibration> data(t.rows());
  for (size_t r = 0; r < t.rows(); ++r) {
    Calibration& c = data[r];
    c.energy = static_cast<float>(*t.number(r, "energy_MeV", true, true));
    c.angle = *t.number(r, "angle_deg", true, true);
    if (c.angle > 90) throw RunError(t.where(r, "angle_deg") + ": above 90 degrees");
    c.etchTime = *t.number(r, "etch_time_h", true, true);
    c.Vb = *t.number(r, "bulk_etch_rate_um_per_h", true, true);
    Measurement& m = c.measured;
    m.majorAxis = *t.number(r, "major_axis_um", true, true);
    // A minor axis left empty was not measured (a published profile, a normal-incidence radius).
    const std::optional<double> minor = t.number(r, "minor_axis_um", false, true);
    // The 0 stored for a missing minor axis is a filler, not a measurement. minorMeasured must be
    // asked before minorAxis is used, as the check below and both residual tables do.
    m.minorMeasured = minor.has_value();
    m.minorAxis = minor.value_or(0);
    m.depth = t.number(r, "depth_um", false, true);
    // A sigma given in the row goes before the common one. For the two axes that is --sigma; the
    // depth has a default of its own, kDefaultDepthSigma, which --sigma does not change.
    m.sigmaMajor = t.number(r, "sigma_major_um", false, true).value_or(o.sigma);
    m.sigmaMinor = t.number(r, "sigma_minor_um", false, true).value_or(o.sigma);
    m.sigmaDepth = t.number(r, "sigma_depth_um", false, true).value_or(kDefaultDepthSigma);
    // A minor axis above the major is a measurement as any (a round opening, with noise).
    requireComputableChi2(m.majorAxis, m.sigmaMajor, t.where(r, "major_axis_um"));
    if (m.minorMeasured) requireComputableChi2(m.minorAxis, m.sigmaMinor, t.where(r, "minor_axis_um"));
    if (m.depth) requireComputableChi2(*m.depth, m.sigmaDepth, t.where(r, "depth_um"));
    // Such a depth includes the layer etched away, for instance 12 um at 1.2 um/h for 10 h. It is
    // stored as given, because with --fit-vb the rate and so the layer change during the fit;
    // comparedMeasurement converts it with the rate it is handed. At a fixed rate
    // depthBelowEtchedSurface is called here for its check, and its result is dropped.
    if (const std::optional<double> belowOriginal = t.number(r, "depth_below_original_surface_um", false, true)) {
      const std::string where = t.where(r, "depth_below_original_surface_um");
      if (m.depth) throw RunError(where + ": give the depth in one column, not both");
      // With --fit-vb the removed layer is the trial rate's, and the row's rate only a start.
      if (!o.fitVb) depthBelowEtchedSurface(*belowOriginal, c.Vb * c.etchTime, where);
      requireComputableChi2(*belowOriginal, m.sigmaDepth, where);
      c.depthBelowOriginal = belowOriginal;
    }
  }
  return data;
}

// The calibrations a fit compares with, and the largest residual range they reach [um]
// (that of the highest energy).
struct FitData {
  // In the order of the rows; the fitted axes of a fit are matched with these by index.
  std::vector<Calibration> data;
  double largestRange = 0;
};

// What the constants' fit and the table fit set up alike (FitSettings, TableFitSettings):
// the rate fitted or not, the cores, the progress, detector C with the program's data
// folder, and the calibrations read, each within the range table.
template <typename Settings>
FitData prepareFit(const FitOptions& o, const CommandContext& context, Settings& s) {
  // Fills the settings both kinds of fit share, then reads the data. It is called after the
  // options have been checked, so a bad option is reported before the measurements are opened. The
  // callers use s.base again to name the range table in the provenance.
  s.fitVb = o.fitVb;
  s.threads = o.threads;
  s.progress = context.progress;
  s.base.detector = 'C';
  s.base.dataDir = context.dataDir;
  FitData d{readCalibrations(o), 0};
  RangeTable rangeTable;
  loadRangeTable(rangeTableFile(s.base), rangeTable);
  for (const Calibration& c : d.data) {
    // The entry at kRows is taken as the table's highest energy, and an energy equal to it passes.
    // The test stands before rangeAtEnergy so that no range is asked for beyond the table.
    if (c.energy > rangeTable.tableEnergy[RangeTable::kRows]) {
      throw RunError(o.measurements + ": energy " + numberText(c.energy) + " MeV lies beyond the range table");
    }
    d.largestRange = std::max(d.largestRange, static_cast<double>(rangeAtEnergy(rangeTable, c.energy)));
  }
  return d;
}

struct Residual {
  double measured, fitted;
};

// measured, fitted, residual per quantity, as CSV; a depth below the etched surface (one
// given below the original surface less the fitted removed layer).
std::string residualCsv(const std::vector<Calibration>& data, const LawFit& fit) {
  std::string csv = "index,energy_MeV,angle_deg,developed,major_measured_um,major_fitted_um,major_residual_um,"
                    "minor_measured_um,minor_fitted_um,minor_residual_um,depth_measured_um,depth_fitted_um,depth_residual_um\n";
  for (size_t k = 0; k < data.size(); ++k) {
    const Measurement m = comparedMeasurement(data[k], fit.Vb);
    const Calibration& c = data[k];
    const TrackAxes& a = fit.fitted[k];
    // Gives three fields, each led by its comma: measured 10 and fitted 10.5 become
    // ",10,10.5,0.5". The residual is fitted less measured, so it is positive where the law makes
    // the track too large. A track that does not develop has nothing to compare, and its last two
    // fields stay empty.
    auto triple = [&](double measured, float fitted) {
      if (!a.developed) return "," + numberText(measured) + ",,";
      return "," + numberText(measured) + "," + numberText(fitted) + "," + numberText(static_cast<double>(fitted) - measured);
    };
    csv += std::to_string(k) + "," + numberText(c.energy) + "," + numberText(c.angle) + "," + (a.developed ? "1" : "0") +
           triple(m.majorAxis, a.majorAxis) + (m.minorMeasured ? triple(m.minorAxis, a.minorAxis) : std::string(",,,"));
    // A depth that was not measured leaves three empty fields, as a missing minor axis does, so
    // each row keeps its thirteen columns.
    csv += m.depth ? triple(*m.depth, a.depth) : std::string(",,,");
    csv += "\n";
  }
  return csv;
}

// Unlike the CSV, a quantity without a value has no key here. A minor axis or depth that was not
// measured is missing altogether, and a track that does not develop shows its measured values
// alone.
Json residualJson(const std::vector<Calibration>& data, const LawFit& fit) {
  Json rows = Json::array();
  for (size_t k = 0; k < data.size(); ++k) {
    const Measurement m = comparedMeasurement(data[k], fit.Vb);
    const Calibration& c = data[k];
    const TrackAxes& a = fit.fitted[k];
    Json row = {{"index", k}, {"energy_MeV", std::stod(numberText(c.energy))}, {"angle_deg", c.angle},
                          {"developed", a.developed}};
    auto add = [&](const char* name, double measured, float fitted) {
      row[std::string(name) + "_measured_um"] = measured;
      if (a.developed) {
        // The fitted float goes through numberText so that the JSON holds the digits of that text;
        // the residual on the next line is taken from the float itself.
        row[std::string(name) + "_fitted_um"] = std::stod(numberText(fitted));
        row[std::string(name) + "_residual_um"] = static_cast<double>(fitted) - measured;
      }
    };
    add("major", m.majorAxis, a.majorAxis);
    if (m.minorMeasured) add("minor", m.minorAxis, a.minorAxis);
    if (m.depth) add("depth", *m.depth, a.depth);
    rows.push_back(row);
  }
  return rows;
}

// V(y) of the fitted law with its 1 sigma band from 0 to the largest residual range the
// data reach (the range of the highest energy).
std::vector<LawPoint> lawTable(int law, const LawFit& fit, double largestRange) {
  std::vector<LawPoint> rows;
  // The step is a fiftieth of the largest range: with 40 um the points lie at 0, 0.8, 1.6 and so
  // on up to 40.
  for (int k = 0; k <= kLawTableRows; ++k) rows.push_back(lawPoint(law, fit, largestRange * k / kLawTableRows));
  return rows;
}

std::string constantsText(const std::vector<float>& a) {
  std::string text;
  for (float v : a) text += (text.empty() ? "" : ",") + numberText(v);
  return text;
}

// The options of a fit, for the residual file's provenance.
Json fitInputs(const FitOptions& o) {
  // The start and the held constants get a key just when they were given, so a record without
  // either means a fit from the law's defaults.
  Json inputs = {{"measurements", o.measurements}, {"law", o.law}, {"sigma_um", o.sigma}, {"fit_vb", o.fitVb}};
  if (!o.start.empty()) inputs["start"] = o.start;
  if (!o.constants.empty()) inputs["constants"] = o.constants;
  return inputs;
}

// What the global search found beside the best minimum: its runs, the other minima within
// kOtherMinimumChi2 one line each, and a note where their laws differ.
std::string otherMinimaText(const FitOptions& o, const LawFit& fit) {
  // The lines below name the constants when these were fitted and the rate when --fit-vb fitted
  // it. A held value would be the same in each line and is left out.
  std::ostringstream out;
  out << "global search: " << fit.localRuns << " local runs; other minima within chi2 + " << numberText(kOtherMinimumChi2)
      << " of the best: " << (fit.otherMinima.empty() ? "none" : std::to_string(fit.otherMinima.size())) << "\n";
  for (const OtherMinimum& m : fit.otherMinima) {
    out << "other minimum: chi2 " << numberText(m.chi2);
    if (fit.fittedConstants > 0) out << ", constants " << constantsText(m.constants);
    if (o.fitVb) out << ", bulk etch rate " << numberText(m.Vb) << " um/h";
    out << (m.lawDiffers ? ", V(y) differs from the best fit's" : ", V(y) agrees with the best fit's") << "\n";
  }
  if (fit.minimaDiffer) {
    out << "note: another minimum gives a V(y) that differs from the best fit's by more than their uncertainty: "
           "the data do not decide between them\n";
  }
  return out.str();
}

// A limit of a profile interval: its value, "(at its bound)" where chi2 stays within 1 up to
// the bound (one-sided), or "not reached".
std::string limitText(const ProfileLimit& limit) {
  if (!limit.determined) return "not reached";
  return numberText(limit.value) + (limit.atBound ? " (at its bound)" : "");
}

// null stands for a limit that was not reached. A limit at its bound is a plain number here,
// without the remark limitText adds.
Json limitJson(const ProfileLimit& limit) { return limit.determined ? Json(limit.value) : Json(nullptr); }

// The intervals come in the order of the fitted quantities, the constants first and then the rate.
// With two fitted constants k = 0 and 1 are A1 and A2, and k = 2 is the rate; with held constants
// fittedConstants is 0 and the rate is k = 0.
std::string profileText(const LawFit& fit, const std::vector<ProfileInterval>& intervals) {
  std::string text = "intervals from the profile of chi2 (where it rises by 1 above its least):\n";
  for (size_t k = 0; k < intervals.size(); ++k) {
    const bool rate = k == static_cast<size_t>(fit.fittedConstants);
    text += "  " + (rate ? std::string("bulk etch rate") : "A" + std::to_string(k + 1)) + ": " +
            limitText(intervals[k].lower) + " to " + limitText(intervals[k].upper) + (rate ? " um/h" : "") + "\n";
  }
  return text;
}

// Builds the report for standard output. The notes about bounds stand above the uncertainties they
// qualify. `intervals` is empty without --profile and is not read then.
std::string fitText(const FitOptions& o, const std::vector<Calibration>& data, const LawFit& fit,
                    const std::vector<LawPoint>& law, const std::vector<ProfileInterval>& intervals) {
  std::ostringstream out;
  if (!fit.constants.empty()) {
    out << "law " << o.law << " constants (for run --constants): " << constantsText(fit.constants)
        << (fit.fittedConstants == 0 ? " (held)" : "") << "\n";
  }
  // atBound lists the constants first and the rate behind them, so index fittedConstants asks for
  // the rate. An index past the end of the list counts as not at a bound.
  const auto bound = [&](size_t k) { return k < fit.atBound.size() && fit.atBound[k]; };
  for (size_t k = 0; k < static_cast<size_t>(fit.fittedConstants); ++k) {
    if (bound(k)) out << "note: A" << k + 1 << " = " << numberText(fit.constants[k]) << " lies at its bound: its uncertainty describes only the inner side\n";
  }
  if (o.fitVb && bound(static_cast<size_t>(fit.fittedConstants))) {
    out << "note: the bulk etch rate lies at its bound: its uncertainty describes only the inner side\n";
  }
  // An empty list is how the fit tells that it has no uncertainties. When the rate alone was
  // fitted, the list of constants and the correlation are skipped, and the rate's uncertainty
  // stands in its own line below.
  if (fit.uncertainties.empty()) {
    out << "uncertainties: not determined (the curvature of chi2 is singular)\n";
  } else if (fit.fittedConstants > 0) {
    out << "uncertainties:";
    for (size_t k = 0; k < static_cast<size_t>(fit.fittedConstants); ++k) {
      out << (k ? "," : " ") << numberText(fit.uncertainties[k]) << (bound(k) ? " (at its bound)" : "");
    }
    out << "\ncorrelation:\n";
    for (const auto& row : fit.correlation) {
      for (size_t k = 0; k < row.size(); ++k) out << (k ? "," : "  ") << numberText(row[k]);
      out << "\n";
    }
  }
  if (o.fitVb) out << "bulk etch rate: " << numberText(fit.Vb) << " +- " << numberText(fit.VbSigma) << " um/h\n";
  if (o.profile) out << profileText(fit, intervals);
  // With as many fitted quantities as values no degree of freedom is left, and the quotient would
  // divide by zero. chi2 itself is still given.
  out << "chi2 per degree of freedom: " << (fit.dof > 0 ? numberText(fit.chi2 / fit.dof) : "undefined") << " (chi2 "
      << numberText(fit.chi2) << ", " << fit.dof << " degrees of freedom)\n";
  out << otherMinimaText(o, fit);
  out << "residuals:\n" << residualCsv(data, fit);
  out << "law:\ny_um,V,V_sigma\n";
  for (const LawPoint& p : law) out << numberText(p.y) << "," << numberText(p.V) << "," << numberText(p.sigma) << "\n";
  return out.str();
}

Json otherMinimaJson(const FitOptions& o, const LawFit& fit) {
  Json others = Json::array();
  for (const OtherMinimum& m : fit.otherMinima) {
    Json constants = Json::array();
    if (fit.fittedConstants > 0) {
      for (float v : m.constants) constants.push_back(std::stod(numberText(v)));
    }
    Json other = {{"constants", constants}, {"chi2", m.chi2}, {"law_differs", m.lawDiffers}};
    if (o.fitVb) other["bulk_etch_rate_um_per_h"] = m.Vb;
    others.push_back(other);
  }
  return others;
}

// Carries the results of fitText for a program to read. Uncertainties and a chi2 per degree of
// freedom that could not be determined are null, so their keys are there in either case, while the
// keys for the rate and the profile appear with --fit-vb and --profile.
Json fitJson(const FitOptions& o, const std::vector<Calibration>& data, const LawFit& fit,
             const std::vector<LawPoint>& law, const std::vector<ProfileInterval>& intervals) {
  Json constants = Json::array(), law_rows = Json::array();
  for (float v : fit.constants) constants.push_back(std::stod(numberText(v)));
  for (const LawPoint& p : law) law_rows.push_back({{"y_um", p.y}, {"V", p.V}, {"V_sigma", p.sigma}});
  Json j = programJson();
  j["law"] = o.law;
  j["constants"] = constants;
  // The constants above are listed whether they were fitted or held, and this tells the two apart.
  // It is also true for a law that has no constants to fit.
  j["constants_held"] = fit.fittedConstants == 0;
  const long fitted = fit.fittedConstants;
  if (fit.uncertainties.empty()) {
    j["uncertainties"] = nullptr;
    j["correlation"] = nullptr;
  } else {
    // Cut to the fitted constants: a fitted rate has its uncertainty under its own key below.
    // `fitted` is a signed long because it moves iterators.
    j["uncertainties"] = std::vector<double>(fit.uncertainties.begin(), fit.uncertainties.begin() + fitted);
    j["correlation"] = fit.correlation;
  }
  // The smaller of the two numbers keeps the end inside atBound when that list is shorter than the
  // fitted constants.
  j["at_bound"] = std::vector<bool>(fit.atBound.begin(), fit.atBound.begin() + std::min<long>(fitted, static_cast<long>(fit.atBound.size())));
  if (fit.dof > 0) {
    j["chi2_per_dof"] = fit.chi2 / fit.dof;
  } else {
    j["chi2_per_dof"] = nullptr;
  }
  j["chi2"] = fit.chi2;
  if (o.fitVb) {
    j["bulk_etch_rate_um_per_h"] = fit.Vb;
    j["bulk_etch_rate_sigma_um_per_h"] = fit.VbSigma;
    // The rate is the last of the fitted quantities, so its mark is the last in the list. An empty
    // list counts as not at the bound.
    j["bulk_etch_rate_at_bound"] = !fit.atBound.empty() && fit.atBound.back();
  }
  j["local_runs"] = fit.localRuns;
  j["evaluations"] = fit.evaluations;
  j["other_minima_delta_chi2"] = kOtherMinimumChi2;
  j["other_minima"] = otherMinimaJson(o, fit);
  j["minima_laws_differ"] = fit.minimaDiffer;
  if (o.profile) {
    Json lower = Json::array(), upper = Json::array();
    for (size_t k = 0; k < static_cast<size_t>(fit.fittedConstants); ++k) {
      lower.push_back(limitJson(intervals[k].lower));
      upper.push_back(limitJson(intervals[k].upper));
    }
    j["constants_lower"] = lower;
    j["constants_upper"] = upper;
    if (o.fitVb) {
      // The rate's interval is the last one, the same entry profileText finds at index
      // fittedConstants.
      j["bulk_etch_rate_lower_um_per_h"] = limitJson(intervals.back().lower);
      j["bulk_etch_rate_upper_um_per_h"] = limitJson(intervals.back().upper);
    }
  }
  j["residuals"] = residualJson(data, fit);
  j["law_table"] = law_rows;
  return j;
}

// The fitted law vetted as the dialogue vets own constants, and the tracks it must make.
void vetFit(const FitOptions& o, const LawFit& fit) {
  // Held constants were vetted in fitResults before the fit, so this test is for fitted ones.
  // fitResults calls vetFit before it makes the law's table and the profile, so neither is
  // computed for a fit that is refused.
  if (fit.fittedConstants > 0 && !lawCanEtch(o.law, fit.constants)) {
    throw RunError("the fit ended at constants this law cannot etch a track with (" + constantsText(fit.constants) +
                   "): try another --start");
  }
  // One developed track is enough to pass. none_of is also true for an empty list, so a fit
  // without tracks would end here too.
  if (std::none_of(fit.fitted.begin(), fit.fitted.end(), [](const TrackAxes& a) { return a.developed; })) {
    throw RunError("no calibration track develops with the fitted law: try another --start");
  }
  if (!std::isfinite(fit.chi2)) throw RunError("chi2 of the fit cannot be computed: check the sigmas");
}

// Declares the options for both the subcommand and fitOutput, so the two take the same arguments.
// CLI11 keeps references to the fields, hence `o` must outlive the parse.
void addOptions(CLI::App& command, FitOptions& o) {
  // The check lets through a single digit from 1 to 5 or the name of a table, so std::stoi in
  // chooseLaw meets no other text; "01" and "6" are refused. To CLI11 an empty string from the
  // validator means that the text is accepted.
  command.add_option("--law", o.lawText,
                     "CR-39 law 1 to 5 (default 1; laws 3 to 5 have no constants: with --fit-vb), or table:FILE: "
                     "fit V at the table's rows")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            if (namesLawTable(text) || (text.size() == 1 && text[0] >= '1' && text[0] <= '5')) return "";
            return "not a law: 1 to 5, or table:FILE";
          },
          "1..5|table:FILE"));
  command.add_option("--table-nodes", o.tableNodes,
                     "with --law table:FILE: fit V at these residual ranges [um] instead of the table's rows")
      ->option_text("Y1,Y2,...");
  command.add_option("--smoothness", o.smoothness,
                     "with --law table:FILE: weight of the penalty on the second differences of ln V (default 1)");
  command.add_option("--table-out", o.tableOut, "with --law table:FILE: write the fitted table (a CSV for run --law)")
      ->option_text("FILE.csv");
  command.add_option("--measurements", o.measurements, "CSV of calibration tracks")->required();
  command.add_option("--sigma", o.sigma, "standard uncertainty of each axis [um] (0.1)");
  command.add_option("--start", o.start, "starting constants A1,A2,... (the law's defaults)");
  command.add_option("--constants", o.constants, "constants of law 1 or 2 held while --fit-vb fits the rate alone");
  command.add_flag("--fit-vb", o.fitVb, "fit one bulk etch rate too (alone, for laws 3 to 5 or with --constants)");
  command.add_option("--out", o.out, "residual table CSV");
  command.add_flag("--json", o.json, "the results as JSON");
  command.add_flag("--profile", o.profile,
                   "intervals of the fitted quantities from the profile of chi2 (where it rises by 1; a local fit at "
                   "each point: slower than the fit)");
  command.add_option("--threads", o.threads, "cores of the fit (0: all)")->check(CLI::NonNegativeNumber);
}

// What a fit gives: the text (or JSON) for standard output and the residual CSV with what
// its provenance records.
struct FitResults {
  // The members stand in the order of the braces with which fitResults and tableFitResults build
  // the struct. The last two have defaults because a fit of constants gives four values; lawTable
  // then stays null and fittedTable empty.
  std::string text, residuals;
  Json inputs;
  std::filesystem::path rangeTable;
  LawTablePointer lawTable = nullptr;  // the table a table fit started from
  std::string fittedTable = {};        // its fitted rows as a law table's CSV
};

// Runs the fit of the constants, or of the rate alone, from the checks of the options to the
// finished texts. It writes no file itself: fitCommand does that, and fitOutput takes just the
// text.
FitResults fitResults(const FitOptions& o, const CommandContext& context) {
  // chi2 weighs each residual by its sigma, so 0, a negative or a non-finite value is refused
  // before the measurements are read.
  if (!(std::isfinite(o.sigma) && o.sigma > 0)) throw RunError("--sigma: not a finite number above 0");
  // With o.table the measurements come as text and there is no file to guard. Otherwise --out must
  // not name the file the fit is about to read.
  if (!o.table) refuseOutputOverInput(o.out, o.measurements);
  FitSettings s;
  s.law = o.law;
  // A law without constants and a fixed rate would leave nothing to vary.
  if (constantCount(o.law) == 0 && !o.fitVb) {
    throw RunError("--law: law " + std::to_string(o.law) + " has no constants to fit: add --fit-vb to fit the bulk etch rate");
  }
  // Held constants need --fit-vb, which leaves one unknown, and exclude --start, which has meaning
  // for fitted ones. They must form a law that can etch a track, but they are not compared with
  // the bounds that a start has to keep.
  if (!o.constants.empty()) {
    if (!o.fitVb) throw RunError("--constants: held constants leave only the bulk etch rate: add --fit-vb");
    if (!o.start.empty()) throw RunError("--start: not with --constants (the constants are held)");
    s.heldConstants = parseLawConstants("--constants", o.constants, o.law);
    if (!lawCanEtch(o.law, s.heldConstants)) {
      throw RunError("--constants: this law cannot etch a track (V never above 1, or below 1 somewhere)");
    }
  }
  if (!o.start.empty()) {
    const std::vector<float> start = parseLawConstants("--start", o.start, o.law);
    // Vetted as the dialogue vets own constants: a start no track can be etched with
    // would end the fit where it began.
    if (!lawCanEtch(o.law, start)) {
      throw RunError("--start: this law cannot etch a track (V never above 1, or below 1 somewhere)");
    }
    // The limits have one entry per constant, in the order A1, A2. A start equal to a limit
    // passes, as the test refuses just what lies outside.
    std::vector<double> lo, hi;
    constantBounds(o.law, lo, hi);
    for (size_t k = 0; k < start.size(); ++k) {
      if (start[k] < lo[k] || start[k] > hi[k]) {
        throw RunError("--start: A" + std::to_string(k + 1) + " = " + numberText(start[k]) + " lies outside " +
                       numberText(lo[k]) + " to " + numberText(hi[k]));
      }
      s.start.push_back(start[k]);
    }
  }
  const FitData fitData = prepareFit(o, context, s);
  const std::vector<Calibration>& data = fitData.data;
  // This range is known once the calibrations are read, so it is set after prepareFit and before
  // fitLaw gets the settings.
  s.lawRange = fitData.largestRange;
  const LawFit result = reportingOutOfMemory("fitting law " + std::to_string(o.law) + " to " +
                                                 std::to_string(data.size()) + " tracks",
                                             [&] { return fitLaw(s, data); });
  vetFit(o, result);
  const std::vector<LawPoint> law = lawTable(o.law, result, fitData.largestRange);
  // Stays empty without --profile. The profile works on the finished fit with the same settings
  // and data, so it comes after vetFit has accepted the result.
  std::vector<ProfileInterval> intervals;
  if (o.profile) {
    intervals = reportingOutOfMemory("profiling chi2 of the fit", [&] { return profileIntervals(s, data, result); });
  }
  // The values follow the order of the members of FitResults. The residual CSV is made in either
  // case; fitCommand decides by --out whether it is written.
  return {o.json ? fitJson(o, data, result, law, intervals).dump(2) + "\n" : fitText(o, data, result, law, intervals),
          residualCsv(data, result), fitInputs(o), rangeTableFile(s.base)};
}

// --- a law given as a table: V fitted at its rows --------------------------------------

// The residual ranges of --table-nodes: strictly rising, from 0 on, at least two.
std::vector<float> tableNodes(const std::string& text) {
  std::vector<float> nodes;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    double y = 0;
    if (!parseFreeNumber(item, y)) throw RunError("--table-nodes: \"" + item + "\" is not a number");
    // Narrowed to float before the tests, since the nodes are used as floats. Two texts that round
    // to the same float, such as 10 and 10.00000001, therefore fail the rising test. The negated
    // comparisons refuse NaN as well.
    const auto node = static_cast<float>(y);
    if (!(node >= 0) || !std::isfinite(node)) throw RunError("--table-nodes: " + item + " is not a residual range of 0 or more");
    if (!nodes.empty() && !(node > nodes.back())) throw RunError("--table-nodes: " + item + " does not rise above the node before");
    nodes.push_back(node);
  }
  if (nodes.size() < 2) throw RunError("--table-nodes: at least two residual ranges are needed");
  return nodes;
}

// The fitted rows as a law table's CSV, for run --law table:FILE.
std::string tableCsv(const LawTable& t) {
  std::string csv = std::string(kLawTableHeader) + "\n";
  for (size_t k = 0; k < t.residualRange.size(); ++k) csv += numberText(t.residualRange[k]) + "," + numberText(t.ratio[k]) + "\n";
  return csv;
}

// The residuals as the constants' fit gives them (its table needs only the axes and the rate).
LawFit asLawFit(const TableFit& fit) {
  // Fills the two members that residualCsv and residualJson read. The others keep their defaults,
  // so the result must not be passed to fitText or fitJson.
  LawFit f;
  f.fitted = fit.fitted;
  f.Vb = fit.Vb;
  return f;
}

std::string tableFitText(const FitOptions& o, const std::vector<Calibration>& data, const TableFit& fit) {
  std::ostringstream out;
  out << "law table (for run --law table:FILE):\n" << tableCsv(*fit.table);
  const LawTable& t = *fit.table;
  // The sigmas come one per row or not at all. The fitted table above is printed in either case.
  if (fit.ratioSigma.empty()) {
    out << "uncertainties of V: not determined (the curvature of chi2 and the penalty is singular)\n";
  } else {
    out << "uncertainties of V:";
    for (size_t k = 0; k < fit.ratioSigma.size(); ++k) out << (k ? "," : " ") << numberText(fit.ratioSigma[k]);
    out << "\n";
  }
  for (size_t k = 0; k < t.residualRange.size(); ++k) {
    // atBound has an entry for each row and, with --fit-vb, a last one for the rate. This loop
    // stops at the rows; tableFitJson reads the last entry with back().
    if (fit.atBound[k]) {
      out << "note: V at " << numberText(t.residualRange[k]) << " um = " << numberText(t.ratio[k])
          << " lies at its bound (1 or " << numberText(kLargestFittedRatio) << "): its uncertainty describes only the inner side\n";
    }
  }
  if (o.fitVb) out << "bulk etch rate: " << numberText(fit.Vb) << " +- " << numberText(fit.VbSigma) << " um/h\n";
  out << "smoothness: " << numberText(o.smoothness) << " (penalty " << numberText(fit.penalty) << ")\n";
  // The penalty ties neighbouring rows together, so the effective parameters need not be a whole
  // number, nor the degrees of freedom. Both are therefore printed through numberText.
  out << "chi2 per degree of freedom: " << (fit.dof > 0 ? numberText(fit.chi2 / fit.dof) : "undefined") << " (chi2 "
      << numberText(fit.chi2) << ", " << fit.values << " values, " << numberText(fit.effectiveParameters)
      << " effective parameters, " << numberText(fit.dof) << " degrees of freedom)\n";
  out << "residuals:\n" << residualCsv(data, asLawFit(fit));
  return out.str();
}

Json tableFitJson(const FitOptions& o, const std::vector<Calibration>& data, const TableFit& fit) {
  Json rows = Json::array();
  const LawTable& t = *fit.table;
  for (size_t k = 0; k < t.residualRange.size(); ++k) {
    Json row = {{"residual_range_um", std::stod(numberText(t.residualRange[k]))}, {"V", std::stod(numberText(t.ratio[k]))}};
    // The key is present for each row, with null where the fit gave no sigmas.
    row["V_sigma"] = fit.ratioSigma.empty() ? Json(nullptr) : Json(fit.ratioSigma[k]);
    row["at_bound"] = static_cast<bool>(fit.atBound[k]);
    rows.push_back(row);
  }
  Json j = programJson();
  j["law"] = o.lawText;
  j["table"] = rows;
  j["smoothness"] = o.smoothness;
  j["penalty"] = fit.penalty;
  j["chi2"] = fit.chi2;
  j["values"] = fit.values;
  j["effective_parameters"] = fit.effectiveParameters;
  j["dof"] = fit.dof;
  j["chi2_per_dof"] = fit.dof > 0 ? Json(fit.chi2 / fit.dof) : Json(nullptr);
  if (o.fitVb) {
    j["bulk_etch_rate_um_per_h"] = fit.Vb;
    j["bulk_etch_rate_sigma_um_per_h"] = fit.VbSigma;
    j["bulk_etch_rate_at_bound"] = static_cast<bool>(fit.atBound.back());
  }
  j["residuals"] = residualJson(data, asLawFit(fit));
  return j;
}

// `nodes` are the ranges the fit used. They are recorded also when --table-nodes was not given and
// they came from the table's own rows.
Json tableFitInputs(const FitOptions& o, const std::vector<float>& nodes) {
  Json inputs = {{"measurements", o.measurements}, {"law", o.lawText}, {"sigma_um", o.sigma}, {"fit_vb", o.fitVb},
                 {"smoothness", o.smoothness}};
  Json list = Json::array();
  for (float y : nodes) list.push_back(std::stod(numberText(y)));
  inputs["table_nodes"] = list;
  return inputs;
}

// The counterpart of fitResults for a law given as a table. o.lawTable must be set, which
// resultsOf sees to. Options that belong to the fit of constants are refused by name rather than
// ignored.
FitResults tableFitResults(const FitOptions& o, const CommandContext& context) {
  if (!(std::isfinite(o.sigma) && o.sigma > 0)) throw RunError("--sigma: not a finite number above 0");
  if (!(std::isfinite(o.smoothness) && o.smoothness >= 0)) throw RunError("--smoothness: not a finite number of 0 or more");
  if (!o.start.empty()) throw RunError("--start: not with --law table:FILE (the table's rows are the start)");
  if (!o.constants.empty()) throw RunError("--constants: not with --law table:FILE (it has no constants)");
  if (o.profile) throw RunError("--profile: not with --law table:FILE (its values have their sigma)");
  if (!o.table) refuseOutputOverInput(o.out, o.measurements);
  // This fit can write two files, and neither may replace the measurements.
  if (!o.table) refuseOutputOverInput(o.tableOut, o.measurements);
  const LawTable& start = *o.lawTable;
  TableFitSettings s;
  // Without --table-nodes the fit keeps the table's own ranges. Each node starts from the value of
  // the given table at its range, so nodes 0,10,20 take three starting values from it, whatever
  // its rows are.
  s.nodes = o.tableNodes.empty() ? start.residualRange : tableNodes(o.tableNodes);
  for (float y : s.nodes) s.start.push_back(lawTableValue(start, y));
  s.smoothness = o.smoothness;
  const std::vector<Calibration> data = prepareFit(o, context, s).data;
  const TableFit fit = reportingOutOfMemory(
      "fitting a law table of " + std::to_string(s.nodes.size()) + " rows to " + std::to_string(data.size()) + " tracks",
      [&] { return fitLawTable(s, data); });
  // The same two tests as at the end of vetFit, with advice that suits a table. There is no set of
  // constants to vet here.
  if (std::none_of(fit.fitted.begin(), fit.fitted.end(), [](const TrackAxes& a) { return a.developed; })) {
    throw RunError("no calibration track develops with the fitted table: try other rows or --table-nodes");
  }
  if (!std::isfinite(fit.chi2)) throw RunError("chi2 of the fit cannot be computed: check the sigmas");
  // The fifth value is the table the fit started from, kept for the provenance; the sixth holds
  // the fitted rows for --table-out.
  FitResults r{o.json ? tableFitJson(o, data, fit).dump(2) + "\n" : tableFitText(o, data, fit),
               residualCsv(data, asLawFit(fit)), tableFitInputs(o, s.nodes), rangeTableFile(s.base), o.lawTable,
               tableCsv(*fit.table)};
  return r;
}

// The law as given: a number, or a table whose rows start the fit.
void chooseLaw(FitOptions& o) {
  // To be called once the options are parsed and before resultsOf. With a table o.law keeps its
  // default of 1, so code for the table fit must name the law by lawText, as tableFitJson and
  // tableFitInputs do.
  if (namesLawTable(o.lawText)) {
    o.lawTable = readLawTableOption("--law", o.lawText);
  } else {
    o.law = std::stoi(o.lawText);
  }
  // These options would have no effect on a fit of constants, so they are refused there.
  // --smoothness counts as given when it differs from its default. If several are given, the
  // message names the first in the order nodes, output, smoothness.
  if (!o.lawTable && (!o.tableNodes.empty() || !o.tableOut.empty() || o.smoothness != kDefaultSmoothness)) {
    throw RunError(std::string(!o.tableNodes.empty() ? "--table-nodes" : !o.tableOut.empty() ? "--table-out" : "--smoothness") +
                   ": only with --law table:FILE");
  }
}

FitResults resultsOf(const FitOptions& o, const CommandContext& context) {
  return o.lawTable ? tableFitResults(o, context) : fitResults(o, context);
}

// The fit is finished before a file is touched, so one that throws leaves the outputs of an
// earlier run as they were. The text goes to standard output last, after the files are written.
int fitCommand(const FitOptions& o, const CommandContext& context) {
  const FitResults r = resultsOf(o, context);
  // chooseLaw has refused --table-out without a table, so fittedTable is filled when this runs.
  // Both files get their provenance from the same inputs; r.lawTable is null after a fit of
  // constants.
  if (!o.tableOut.empty()) {
    writeWithProvenance(o.tableOut, r.fittedTable, inverseProvenance(context, r.inputs, r.rangeTable, r.lawTable));
  }
  if (!o.out.empty()) {
    writeWithProvenance(o.out, r.residuals, inverseProvenance(context, r.inputs, r.rangeTable, r.lawTable));
  }
  writeStandardOutput(r.text);
  return 0;
}

}  // namespace

// Gives the fit's text to a caller that has the arguments as a list. `table`, when set, stands in
// for the measurements file. No file is written: --out and --table-out are parsed and checked, but
// their contents are not used.
std::string fitOutput(const std::vector<std::string>& args, const CommandContext& context,
                      const std::optional<std::string>& table) {
  CLI::App command;
  refuseRepeats(command);
  FitOptions options;
  addOptions(command, options);
  parseOptions(command, args);
  options.table = table;
  chooseLaw(options);
  return resultsOf(options, context).text;
}

// The options live behind a shared pointer because the parser fills them after this function has
// returned. The action holds a copy of the pointer and so keeps them alive until it runs.
CommandAction registerFit(CLI::App& command) {
  auto options = std::make_shared<FitOptions>();
  addOptions(command, *options);
  command.footer(
      "The constants of law 1 or 2 (and with --fit-vb one bulk etch rate; the rate alone for laws\n"
      "3 to 5 or with --constants) that reproduce tracks\n"
      "of known energy and angle, their uncertainties and correlation, residuals and V(y).");
  return [options](const CommandContext& context) {
    // Done when the command runs and not at registration, as lawText holds its default until the
    // line is parsed.
    chooseLaw(*options);
    return fitCommand(*options, context);
  };
}

}  // namespace korv
