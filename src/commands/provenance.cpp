// What a run's outputs say about how they were made: the program, the command line, the
// inputs, the range tables read (with their SHA-256) and the time of the run.
#include "commands/provenance.h"

#include <chrono>
#include <ctime>
#include <sstream>

#include "commands/program_version.h"
#include "commands/track_tables.h"
#include "inversion/law_bounds.h"
#include "io/file_digest.h"
#include "io/free_format.h"
#include "io/number_format.h"
#include "track/range_table.h"

namespace korv {
namespace {

}  // namespace

Json lawTablesJson(const LawTablePointer& table) {
  Json list = Json::array();
  if (!table) return list;
  const std::string path =
      table->source.empty() ? "" : std::filesystem::absolute(table->source).lexically_normal().string();
  list.push_back({{"path", path}, {"sha256", table->sha256}});
  return list;
}

Json lawJson(const std::string& law) {
  if (law.starts_with("table:")) return law;
  return std::stoi(law);
}

Json constantsJson(const std::string& constants) {
  Json list = Json::array();
  std::istringstream words(constants);
  for (std::string word; words >> word;) {
    double value = 0;
    parseFreeNumber(word, value);  // setAnswer checked that every constant is a number
    list.push_back(value);
  }
  return list;
}

namespace {

// The answers every run takes whatever its parameters: law, constants, counts, fineness.
// The constants of laws 1 and 2 are recorded whether given or the law's defaults.
Json countsJson(const RunAnswers& a) {
  Json j = {{"planes", std::stoi(a.planes)}, {"points", std::stoi(a.points)},
                      {"fineness", std::stoi(a.fineness)}};
  if (!a.law.empty()) j["law"] = lawJson(a.law);
  if (!a.constants.empty()) {
    j["constants"] = constantsJson(a.constants);
    j["default_constants"] = false;
  } else if (a.law == "1" || a.law == "2") {
    Json list = Json::array();
    for (double value : defaultConstants(std::stoi(a.law))) list.push_back(shortest(static_cast<float>(value)));
    j["constants"] = list;
    j["default_constants"] = true;
  }
  return j;
}

// The table a run of this detector reads, with its digest: the working folder's own
// table when there is one, else the shipped one.
Json rangeTablesJson(const std::filesystem::path& workDir, const std::filesystem::path& dataDir,
                               char detector) {
  const std::filesystem::path table = findRangeTable(workDir, dataDir, detector);
  const std::filesystem::path shown = std::filesystem::absolute(table).lexically_normal();
  return Json::array({{{"path", shown.string()}, {"sha256", sha256OfFile(table)}}});
}

// The range tables and, when the law is a table, the law table: each with its digest.
void tablesJson(Json& j, const Json& rangeTables, const RunAnswers& a) {
  j["range_tables"] = rangeTables;
  if (a.lawTable) j["law_tables"] = lawTablesJson(a.lawTable);
}

Json commonJson(const RunStart& start, const CommandContext& context) {
  Json j = programJson();
  j["command_line"] = context.arguments;
  j["time"] = start.time;
  j["data_folder"] = context.dataDir.string();
  return j;
}

}  // namespace

RunStart startOfRun(const CommandContext&) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {text};
}

double shortest(float value) { return std::stod(formatFree(value)); }

Json programJson() {
  return {{"program", "korvandelite"}, {"version", programVersion()}, {"commit", programCommit()}};
}

Json runProvenance(const RunOptions& options, const ScriptedRun& run, const ScriptedSettings& settings,
                             const RunStart& start, const CommandContext& context) {
  const RunParameters& in = run.inputs;
  Json inputs = {{"detector", std::string(1, in.detector)},
                           {"energy_MeV", shortest(in.energy)},
                           {"etch_time_h", in.etchTime},
                           {"bulk_etch_rate_um_per_h", in.Vb},
                           {"angle_deg", in.angleDeg}};
  inputs.update(countsJson(options.answers));
  if (!options.answers.inputFile.empty()) inputs["input_file"] = options.answers.inputFile;
  Json j = commonJson(start, context);
  j["command"] = "run";
  j["inputs"] = inputs;
  tablesJson(j, rangeTablesJson(settings.outDir, settings.dataDir, in.detector), options.answers);
  j["literal"] = options.literal;
  j["files"] = filesWritten(run, settings);
  if (options.tablesCsv) {
    for (const std::string& table : trackTablesWritten(run, settings.outDir)) j["files"].push_back(table);
  }
  return j;
}

Json sweepProvenance(const SweepOptions& options, const RunStart& start, const CommandContext& context) {
  Json inputs = {{"detector", std::string(1, options.fixed.detector)}};
  inputs.update(countsJson(options.fixed));
  Json grids = Json::object();
  for (const SweepAxis& axis : options.axes) {
    Json values = Json::array();
    for (const std::string& text : axis.values) {
      double value = 0;
      parseFreeNumber(text, value);  // every grid value is a number: parseSweepAxis checked it
      values.push_back(value);
    }
    grids[axis.option.substr(2)] = values;
  }
  inputs["grids"] = grids;
  inputs["optics"] = options.optics;
  Json j = commonJson(start, context);
  j["command"] = "sweep";
  j["inputs"] = inputs;
  j["shard"] = std::to_string(options.shardIndex) + "/" + std::to_string(options.shardCount);
  tablesJson(j, rangeTablesJson(".", context.dataDir, options.fixed.detector), options.fixed);
  return j;
}

}  // namespace korv
