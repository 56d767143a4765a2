// `korvandelite expose`: the tracks a radiation field leaves on a detector, its shards and their join.
#include "commands/expose_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <set>

#include "commands/inverse_commands.h"
#include "exposure/emitters.h"
#include "exposure/exposure_file.h"
#include "exposure/exposure_histories.h"
#include "exposure/exposure_summary.h"
#include "inversion/table_cache.h"
#include "io/file_digest.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/run_lock.h"
#include "model/run_error.h"

namespace korv {
namespace {

// partJson writes this text as the part's format and joinParts compares it whole, so a part with
// another text is refused. A change to the layout of a part or to the order in sumsJson needs a
// new text here, or the join would take old parts for current ones.
constexpr const char* kPartFormat = "korvandelite expose part 1";
// The header lines carry their own line end, and the rows are appended to them. Their columns
// stand in the order in which tracksCsv, arrivalsCsv and histogramsCsv join the fields, so a new
// column is added in both places.
constexpr const char* kTracksHeader =
    "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um\n";
constexpr const char* kArrivalsHeader = "nuclide,origin,energy_MeV,angle_deg,counted\n";
constexpr const char* kHistogramsHeader =
    "nuclide,quantity,bin_low,bin_high,reaching_per_cm2,reaching_sigma_per_cm2,counted_per_cm2,counted_sigma_per_cm2\n";

// The numbers stay text until exposeCommand reads them with wholeOption, seedOption and
// parseShard, whose messages quote what was given. The defaults are therefore texts too; "0/1" is
// the whole run as one shard.
struct ExposeOptions {
  std::vector<std::string> files;  // the configuration, or with --join the parts
  std::string out;
  std::string histories = std::to_string(kDefaultHistories);
  std::string seed = std::to_string(kDefaultSeed);
  std::string threads = "0";
  std::string shard = "0/1";
  bool join = false;
};

// --- the summary -----------------------------------------------------------------------

Json estimateJson(const Estimate& e) { return {{"value", e.value}, {"sigma", e.sigma}}; }

Json groupJson(const std::vector<std::pair<std::string, Estimate>>& groups) {
  Json j = Json::object();
  for (const auto& [name, e] : groups) j[name] = estimateJson(e);
  return j;
}

const char* geometryName(GeometryKind g) {
  return g == GeometryKind::kCylinder ? "cylinder" : g == GeometryKind::kPointSource ? "point-source" : "half-space";
}

// Writes the configuration as it was understood, not as its file spelled it. Keys that do not
// apply are left out rather than set to zero: radius and height appear with the cylinder, distance
// and foils with the point source, the energy window when one is set.
Json inputsJson(const ExposureConfig& c) {
  Json detector = {{"material", std::string(1, c.material)}, {"width_cm", c.faceWidth}, {"height_cm", c.faceHeight}};
  Json etching = {{"time_h", c.etchTime}, {"bulk_etch_rate_um_per_h", c.Vb}};
  if (c.material == 'C' && c.lawTable) {
    etching["law"] = c.lawText;
  } else if (c.material == 'C') {
    etching["law"] = c.law;
  }
  if (!c.constants.empty()) {
    Json a = Json::array();
    // The constants are floats. Widened directly, 0.1f would become 0.10000000149, so each goes
    // through numberText and back, and the JSON holds the double that this text stands for.
    for (float v : c.constants) a.push_back(std::stod(numberText(v)));
    etching["constants"] = a;
  }
  Json counting = {{"rule", c.rule == CountingRule::kAll ? "all" : "developed"}};
  if (c.rule == CountingRule::kDeveloped) counting["min_major_axis_um"] = c.minMajorAxis;
  if (c.energyWindow) counting["energy_window_MeV"] = {c.windowLow, c.windowHigh};
  counting["min_angle_deg"] = c.minAngle;
  Json geometry = {{"kind", geometryName(c.geometry)}};
  if (c.geometry == GeometryKind::kCylinder) {
    geometry["radius_cm"] = c.radius;
    geometry["height_cm"] = c.height;
  }
  if (c.geometry == GeometryKind::kPointSource) {
    geometry["distance_cm"] = c.distance;
    geometry["foils_on"] = c.foilsOnFace ? "face" : "source";
    Json foils = Json::array();
    for (const Foil& f : c.foils) foils.push_back({{"thickness_um", f.thickness}, {"range_table", f.rangeTable.string()}});
    geometry["foils"] = foils;
  }
  Json sources = Json::array();
  for (const ExposureSource& s : c.sources) {
    Json lines = Json::array();
    for (const AlphaLine& l : s.lines) lines.push_back({{"energy_MeV", l.energy}, {"yield", l.yield}});
    Json j = {{"nuclide", s.nuclide}, {"origin", originName(s.origin)}, {"lines", lines}};
    // The half-life is written when it is above 0. Gas sources carry an activity ratio, wall and
    // face sources a surface activity per concentration; a source of another origin carries
    // neither.
    if (s.halfLife > 0) j["half_life_s"] = s.halfLife;
    if (s.origin == Origin::kGas) j["activity_ratio"] = s.activityRatio;
    if (s.origin == Origin::kWalls || s.origin == Origin::kFace) {
      j["surface_activity_per_concentration_cm"] = s.surfaceActivity;
    }
    sources.push_back(j);
  }
  Json exposure = {{"time_h", c.exposureTime}};
  if (c.geometry == GeometryKind::kPointSource) {
    exposure["activity_Bq"] = c.activity;
  } else {
    exposure["concentration_Bq_per_m3"] = c.concentration;
  }
  return {{"detector", detector},   {"etching", etching}, {"counting", counting},
          {"air", {{"temperature_C", c.temperature}, {"pressure_kPa", c.pressure}}},
          {"geometry", geometry},   {"source", sources},  {"exposure", exposure}};
}

// Collects the files the result rests on, each with its digest: those listed in tablesRead, the
// emitters file of the data folder and the entries for a law table. The list is copied because the
// emitters file is added to it.
Json tablesJson(const ExposureSetup& setup) {
  Json tables = Json::array();
  std::vector<std::filesystem::path> files = setup.tablesRead;
  files.push_back(emittersFile(setup.config.dataDir));
  for (const std::filesystem::path& f : files) {
    const std::filesystem::path shown = std::filesystem::absolute(f).lexically_normal();
    tables.push_back({{"path", shown.string()}, {"sha256", sha256OfFile(f)}});
  }
  for (const Json& law : lawTablesJson(setup.config.lawTable)) tables.push_back(law);
  return tables;
}

// Gathers the content of exposure.json. `listed` is the number of tracks drawn for tracks.csv, a
// whole number beside the expected one with its sigma. `histories` is the whole run's number, also
// after a join.
Json summaryJson(const ExposureSetup& setup, const ExposureSummary& s, std::size_t listed, std::int64_t histories,
                 std::uint64_t seed, const CommandContext& context) {
  Json j = programJson();
  j["command"] = "expose";
  Json factor = estimateJson(s.factor);
  factor["unit"] = s.unit;
  factor["by_nuclide"] = groupJson(s.byNuclide);
  factor["by_origin"] = groupJson(s.byOrigin);
  j["calibration_factor"] = factor;
  j["counted_fraction"] = s.countedFraction.value;
  j["counted_fraction_sigma"] = s.countedFraction.sigma;
  j["expected_tracks_per_cm2"] = s.expectedPerCm2.value;
  j["expected_tracks_per_cm2_sigma"] = s.expectedPerCm2.sigma;
  j["expected_tracks"] = s.expected.value;
  j["expected_tracks_sigma"] = s.expected.sigma;
  j["listed_tracks"] = listed;
  j["histories"] = histories;
  j["seed"] = seed;
  j["inputs"] = inputsJson(setup.config);
  j["tables"] = tablesJson(setup);
  j["command_line"] = context.arguments;
  j["time"] = startOfRun(context).time;
  j["data_folder"] = context.dataDir.string();
  j["files"] = {"exposure.json", "tracks.csv", "histograms.csv", "arrivals.csv"};
  return j;
}

// --- the tables ------------------------------------------------------------------------

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // No "-0.00000": a value that rounds to zero is written without its sign.
  std::string t = text;
  // With 4 decimals -0.00004 becomes "-0.0000", which holds nothing but signs, zeros and the
  // point, and loses its sign; -0.00006 becomes "-0.0001" and keeps it.
  if (t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
  return t;
}

// Needs one entry per track in trackNuclides and trackOrigins, which are read by the same index k;
// resultOf fills them before the call.
std::string tracksCsv(const ExposeResult& r) {
  std::string csv = kTracksHeader;
  for (size_t k = 0; k < r.tracks.size(); ++k) {
    const ListedTrack& t = r.tracks[k];
    const Arrival& a = t.arrival;
    csv += r.trackNuclides[k] + "," + r.trackOrigins[k] + "," + fixed(a.x, 5) + "," + fixed(a.y, 5) + "," +
           fixed(a.energy, 4) + "," + fixed(a.angleDeg, 3) + "," + fixed(a.azimuthDeg, 3) + ",";
    // Both branches give three fields, so each row keeps its ten columns: the two commas of the
    // else branch separate three empty values.
    if (t.track.developed) {
      csv += fixed(t.track.majorAxis, 4) + "," + fixed(t.track.minorAxis, 4) + "," + fixed(t.track.depth, 4);
    } else {
      csv += ",,";  // the rule "all" uses no track model
    }
    csv += "\n";
  }
  return csv;
}

std::string histogramsCsv(const ExposureSummary& s) {
  std::string csv = kHistogramsHeader;
  for (const SpectrumBin& b : s.spectra) {
    csv += b.nuclide + "," + b.quantity + "," + numberText(b.low) + "," + numberText(b.high) + ",";
    // A bin without reaching values leaves those two columns empty, not 0. The two commas close
    // both fields, and the counted value still lands in the seventh column.
    csv += b.hasReached ? numberText(b.reached.value) + "," + numberText(b.reached.sigma) + "," : std::string(",,");
    csv += numberText(b.counted.value) + "," + numberText(b.counted.sigma) + "\n";
  }
  return csv;
}

std::string arrivalsCsv(const ExposureSetup& setup, const std::vector<SampledArrival>& sample) {
  std::string csv = kArrivalsHeader;
  for (const SampledArrival& s : sample) {
    const ExposureSource& source = setup.sources[static_cast<size_t>(s.source)].source;
    csv += source.nuclide + "," + originName(source.origin) + "," + fixed(s.arrival.energy, 4) + "," +
           fixed(s.arrival.angleDeg, 3) + "," + (s.counted ? "1" : "0") + "\n";
  }
  return csv;
}

// The one way from a tally to the results, shared by a run in one go and by a join. The order
// matters: the summary feeds both draws, and the tracks with their names must be in `r` before
// tracksCsv and the listed count read them.
ExposeResult resultOf(const ExposureSetup& setup, const ExposureTally& tally, std::int64_t histories, std::uint64_t seed,
                      int threads, const CommandContext& context) {
  const ExposureSummary summary = summarise(setup, tally);
  ExposeResult r;
  // The list is drawn from the seed and the summary, not collected while the histories run. Parts
  // can therefore carry sums alone, and a join still lists tracks.
  r.tracks = drawTrackList(setup, summary, seed, threads);
  for (const ListedTrack& t : r.tracks) {
    r.trackNuclides.push_back(setup.sources[static_cast<size_t>(t.source)].source.nuclide);
    r.trackOrigins.push_back(originName(setup.sources[static_cast<size_t>(t.source)].source.origin));
  }
  r.summary = summaryJson(setup, summary, r.tracks.size(), histories, seed, context);
  r.tracksCsv = tracksCsv(r);
  r.histogramsCsv = histogramsCsv(summary);
  r.arrivalsCsv = arrivalsCsv(setup, drawArrivalSample(setup, summary, seed, kArrivalSampleSize, threads));
  return r;
}

// --- the options -----------------------------------------------------------------------

std::int64_t wholeOption(const std::string& option, const std::string& text, std::int64_t least) {
  // stoll reads as far as it can and reports how far in `used`: "1e6" gives 1 with used 1 of 3
  // characters and is refused below. A text without digits or beyond the range throws, which sets
  // used to 0; an empty text is tested on its own, since its size 0 would match that.
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || value < least) {
    throw RunError(option + ": \"" + text + "\" is not a whole number of at least " + std::to_string(least));
  }
  return value;
}

std::uint64_t seedOption(const std::string& text) {
  size_t used = 0;
  unsigned long long value = 0;
  try {
    // stoull accepts a leading minus and wraps, "-1" becoming the largest value. A text that
    // begins with one is not parsed, so used stays 0 and the test below refuses it.
    if (!text.empty() && text[0] != '-') value = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size()) throw RunError("--seed: \"" + text + "\" is not a whole number of at least 0");
  return value;
}

// Splits at the first slash: "2/8" gives count 8 and index 2. A second slash ends up in the
// count's text and is refused there, and a missing number reaches wholeOption as an empty text,
// refused too.
void parseShard(const std::string& text, int& index, int& count) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) throw RunError("--shard: \"" + text + "\" is not I/N");
  count = static_cast<int>(wholeOption("--shard", text.substr(slash + 1), 1));
  index = static_cast<int>(wholeOption("--shard", text.substr(0, slash), 0));
  // Shards count from 0: with N = 4 the last is 3/4, and 4/4 is refused.
  if (index >= count) throw RunError("--shard: I must lie in 0 to N-1, not " + text);
}

// --- shards ----------------------------------------------------------------------------

std::string partName(int index, int count) {
  return "exposure_part_" + std::to_string(index) + "_of_" + std::to_string(count) + ".json";
}

Json sumsJson(const ScoreSums& s) {
  // The order is a contract with sumsOf: the history count, then the four sums as the text of
  // ExactSum. As text they do not pass through a JSON number, which a reader may round to a
  // double.
  return Json::array({s.histories, s.reached.text(), s.reachedSquares.text(), s.counted.text(), s.countedSquares.text()});
}

ScoreSums sumsOf(const Json& j, const std::string& where) {
  if (!j.is_array() || j.size() != 5 || !j[0].is_number_integer()) throw RunError(where + ": a damaged sum");
  for (int k = 1; k < 5; ++k)
    if (!j[static_cast<size_t>(k)].is_string()) throw RunError(where + ": a damaged sum");
  ScoreSums s;
  s.histories = j[0].get<std::int64_t>();
  s.reached = ExactSum::fromText(j[1].get<std::string>());
  s.reachedSquares = ExactSum::fromText(j[2].get<std::string>());
  s.counted = ExactSum::fromText(j[3].get<std::string>());
  s.countedSquares = ExactSum::fromText(j[4].get<std::string>());
  return s;
}

// A part holds the text of the configuration with its name and folder, so the join can rebuild the
// setup without the TOML file. `histories` is the number asked of the whole run, the same in each
// part, while each sum carries its own count.
Json partJson(const ExposureConfig& config, const std::string& configName, const ExposureTally& tally, int index,
              int count, std::int64_t histories, std::uint64_t seed) {
  Json j = programJson();
  j["format"] = kPartFormat;
  j["shard"] = {index, count};
  j["histories"] = histories;
  j["seed"] = seed;
  j["config_name"] = configName;
  j["config_folder"] = std::filesystem::absolute(config.baseDir).lexically_normal().string();
  j["config"] = config.text;
  Json sources = Json::array();
  for (const ScoreSums& s : tally.sources) sources.push_back(sumsJson(s));
  Json bins = Json::array();
  for (size_t k = 0; k < tally.bins.size(); ++k) {
    // A bin whose reached sum is zero is left out. As the list has gaps, each bin gets its index
    // in front of its five values, which makes the six elements joinParts asks for; the sources
    // are written in full and matched by position.
    if (tally.bins[k].reached.units == 0) continue;
    Json b = sumsJson(tally.bins[k]);
    b.insert(b.begin(), k);
    bins.push_back(b);
  }
  j["sources"] = sources;
  j["bins"] = bins;
  return j;
}

void writeFiles(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw RunError("--out: the folder " + dir.string() + " cannot be made: " + error.message());
  // The folder must exist before its lock can be taken. The lock lives until the function returns,
  // so it covers the writing and the renaming.
  RunLock lock(RunLock::ofFolder(dir));
  // `outputs` owns the files and `together` lends their addresses to putInPlaceTogether. Behind
  // unique_ptr the addresses hold while the vector grows.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  std::vector<OutputFile*> together;
  for (const auto& [name, text] : files) {
    outputs.push_back(std::make_unique<OutputFile>(dir / name, OutputFile::Mode::kAlwaysReplace));
    long long lines = 0;
    for (char c : text) lines += c == '\n';
    outputs.back()->writeRecords(text, lines);
    together.push_back(outputs.back().get());
  }
  putInPlaceTogether(together);
}

struct JoinedParts {
  ExposureConfig config;
  ExposureTally tally;
  std::int64_t histories = 0;
  std::uint64_t seed = 0;
};

Json readPart(const std::string& file) {
  try {
    return Json::parse(readInputFile(file));
  } catch (const Json::exception& e) {
    throw RunError(file + ": not a part of an exposure (" + e.what() + ")");
  }
}

// Adds the parts, given in any order, into one tally. `setup` is prepared from the first part and
// handed back through the reference, because resultOf needs the same one.
JoinedParts joinParts(const std::vector<std::string>& files, const CommandContext& context, ExposureSetup& setup,
                      int threads) {
  JoinedParts joined;
  std::set<int> seen;
  int count = 0;
  std::string configText;
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    const Json part = readPart(file);
    if (!part.is_object() || part.value("format", "") != kPartFormat || !part.contains("shard") ||
        !part["shard"].is_array() || part["shard"].size() != 2 || !part.contains("config") ||
        !part["config"].is_string() || !part.contains("sources") || !part.contains("bins") ||
        !part.contains("histories") || !part.contains("seed")) {
      throw RunError(file + ": not a part of an exposure (written by expose --shard I/N)");
    }
    const int index = part["shard"][0].get<int>();
    const int n = part["shard"][1].get<int>();
    // The first file sets what the others must match, down to the exact text of the configuration.
    // The tally can be sized only after prepareExposure, which gives the sources and the bins'
    // layout. The data folder and the table cache are those of this run, not of the run that wrote
    // the part.
    if (k == 0) {
      count = n;
      configText = part["config"].get<std::string>();
      joined.histories = part["histories"].get<std::int64_t>();
      joined.seed = part["seed"].get<std::uint64_t>();
      joined.config = readExposureText(configText, part.value("config_name", file),
                                       part.value("config_folder", "."), context.dataDir);
      setup = prepareExposure(joined.config, tableCacheDir(), threads);
      joined.tally = ExposureTally(static_cast<int>(setup.sources.size()), setup.layout);
    } else if (n != count || part["config"].get<std::string>() != configText ||
               part["histories"].get<std::int64_t>() != joined.histories ||
               part["seed"].get<std::uint64_t>() != joined.seed) {
      throw RunError(file + ": a part of another exposure (its configuration, histories, seed or shard count differ)");
    }
    // This stands outside the branches above, so the first part is held to it too. insert reports
    // false for an index already seen, which keeps a shard given twice from being added twice.
    if (index < 0 || index >= count || !seen.insert(index).second) {
      throw RunError(file + ": shard " + std::to_string(index) + "/" + std::to_string(count) + " is given twice or out of range");
    }
    const Json& sources = part["sources"];
    if (!sources.is_array() || sources.size() != joined.tally.sources.size()) throw RunError(file + ": a damaged part");
    for (size_t s = 0; s < sources.size(); ++s) joined.tally.sources[s] += sumsOf(sources[s], file);
    for (const Json& b : part["bins"]) {
      // Six elements are the bin's index and the five of sumsJson. The index is compared with the
      // tally's size before it is used, and the range from begin() + 1 hands the five on to
      // sumsOf.
      if (!b.is_array() || b.size() != 6 || !b[0].is_number_unsigned() || b[0].get<size_t>() >= joined.tally.bins.size()) {
        throw RunError(file + ": a damaged part");
      }
      joined.tally.bins[b[0].get<size_t>()] += sumsOf(Json(b.begin() + 1, b.end()), file);
    }
  }
  // The indices seen are distinct and lie in 0 to count - 1, so their number equals count exactly
  // when no shard is missing. With shards 0 and 2 of 4 given, the message lists 1, 3.
  if (static_cast<int>(seen.size()) != count) {
    std::string missing;
    for (int i = 0; i < count; ++i)
      if (seen.count(i) == 0) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
    throw RunError("--join: the parts of shards " + missing + " of " + std::to_string(count) + " are missing");
  }
  return joined;
}

// Every source needs two histories for a standard error.
void checkHistories(const ExposureConfig& config, std::int64_t histories) {
  // With three sources 6 histories pass and 5 do not. The cast keeps the comparison signed.
  if (histories < 2 * static_cast<std::int64_t>(config.sources.size())) {
    throw RunError("--histories: at least 2 per source (" + std::to_string(2 * config.sources.size()) + ")");
  }
}

// The run's one line: the factor with its standard error, the tracks listed and the folder.
void reportExposure(const ExposeResult& r, const std::string& outDir) {
  const Json& factor = r.summary["calibration_factor"];
  std::cout << "calibration factor " << numberText(factor["value"].get<double>()) << " +- "
            << numberText(factor["sigma"].get<double>()) << " " << factor["unit"].get<std::string>() << ", "
            << r.summary["listed_tracks"].get<std::int64_t>() << " tracks listed: " << outDir << "\n";
}

// There are three ways through: --join sums parts and writes the results, a run as a single shard
// computes and writes them, and one shard of several writes its part file alone. The option texts
// a path uses are checked before it reads a configuration or a part.
int exposeCommand(const ExposeOptions& o, const CommandContext& context) {
  if (o.out.empty()) throw RunError("--out: the folder of the results is needed");
  const int threads = static_cast<int>(wholeOption("--threads", o.threads, 0));
  if (o.join) {
    if (o.files.empty()) throw RunError("--join: the part files are needed");
    ExposureSetup setup;
    const JoinedParts joined = joinParts(o.files, context, setup, threads);
    const ExposeResult r = resultOf(setup, joined.tally, joined.histories, joined.seed, threads, context);
    writeExposeResult(r, o.out);
    reportExposure(r, o.out);
    return 0;
  }
  if (o.files.size() != 1) throw RunError("one configuration file is needed (EXPOSURE.toml)");
  const std::int64_t histories = wholeOption("--histories", o.histories, 1);
  const std::uint64_t seed = seedOption(o.seed);
  int shardIndex = 0, shardCount = 1;
  parseShard(o.shard, shardIndex, shardCount);
  const ExposureConfig config = readExposureFile(o.files[0], context.dataDir);
  // The limit depends on the number of sources, so the configuration is read first. The check here
  // also covers the shard path, which does not go through runExposure.
  checkHistories(config, histories);
  if (shardCount == 1) {
    const ExposeResult r = runExposure(config, histories, seed, threads, context);
    writeExposeResult(r, o.out);
    reportExposure(r, o.out);
    return 0;
  }
  const ExposureSetup setup = prepareExposure(config, tableCacheDir(), threads);
  const ExposureTally tally = runHistories(setup, seed, histories, shardIndex, shardCount, threads);
  writeFiles(o.out, {{partName(shardIndex, shardCount),
                      partJson(config, o.files[0], tally, shardIndex, shardCount, histories, seed).dump(1) + "\n"}});
  std::cout << "part " << shardIndex << " of " << shardCount << ": " << (std::filesystem::path(o.out) / partName(shardIndex, shardCount)).string() << "\n";
  return 0;
}

}  // namespace

// The whole run in one process, as shard 0 of 1. It checks the histories itself, since it can be
// called without exposeCommand.
ExposeResult runExposure(const ExposureConfig& config, std::int64_t histories, std::uint64_t seed, int threads,
                         const CommandContext& context) {
  checkHistories(config, histories);
  const ExposureSetup setup = prepareExposure(config, tableCacheDir(), threads);
  const ExposureTally tally = runHistories(setup, seed, histories, 0, 1, threads);
  return resultOf(setup, tally, histories, seed, threads, context);
}

// The four files go through one call of writeFiles, so they share one lock and are put in place in
// one step.
void writeExposeResult(const ExposeResult& r, const std::filesystem::path& outDir) {
  writeFiles(outDir, {{"tracks.csv", r.tracksCsv}, {"histograms.csv", r.histogramsCsv},
                      {"arrivals.csv", r.arrivalsCsv}, {"exposure.json", r.summary.dump(2) + "\n"}});
}

// CLI11 keeps references to the fields of `o` and fills them when the line is parsed, after this
// function has returned. The returned action holds the shared pointer, so it must be kept until
// the parse is done.
CommandAction registerExpose(CLI::App& command) {
  auto o = std::make_shared<ExposeOptions>();
  command.add_option("files", o->files, "EXPOSURE.toml, or with --join the part files of the shards")
      ->option_text("FILE...");
  command.add_option("--out", o->out,
                     "the folder of exposure.json, tracks.csv, histograms.csv and arrivals.csv (made when missing)")
      ->option_text("DIR");
  command.add_option("--histories", o->histories, "Monte Carlo histories (default 1000000)")->option_text("N");
  command.add_option("--seed", o->seed, "seed of the random streams (default 1)")->option_text("S");
  command.add_option("--threads", o->threads, "threads (default 0: all cores)")->option_text("N");
  command.add_option("--shard", o->shard,
                     "compute the blocks of histories I, I+N, ... only and write DIR/exposure_part_I_of_N.json")
      ->option_text("I/N");
  command.add_flag("--join", o->join, "combine the part files of all N shards into the results")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  command.footer(
      "The calibration factor of a detector in a radiation field (a room, a chamber, a point\n"
      "source behind air and foils), with its standard error, the tracks of the exposure and their\n"
      "histograms. The same seed gives the same results for any number of threads and shards.");
  return [o](const CommandContext& context) { return exposeCommand(*o, context); };
}

}  // namespace korv
