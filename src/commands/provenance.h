// What a run's outputs say about how they were made: the program, the command line, the
// inputs, the range tables read (with their SHA-256) and the time of the run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_context.h"
#include "commands/scripted_run.h"
#include "commands/sweep.h"
#include "model/law_table.h"

namespace korv {

// JSON objects keep the order their keys were written in: the program first, then the inputs.
using Json = nlohmann::ordered_json;

struct RunStart {
  std::string time;  // when the run started, UTC, "2026-12-24T01:47:55Z"
};

RunStart startOfRun(const CommandContext& context);

// A value of single precision as the number its shortest text names (11.682802, not the
// widened 11.682802200317383).
double shortest(float value);

// Own constants ("5 1 0.5 0.05 0.3") as a list of numbers.
Json constantsJson(const std::string& constants);

// The law table a run read, as the range tables are listed: [{"path", "sha256"}] (the path
// absolute; empty for rows made in memory), or an empty list without a table.
Json lawTablesJson(const LawTablePointer& table);

// The "law" of an input record: the number, or "table:FILE" as given.
Json lawJson(const std::string& law);

// "program", "version", "commit": what every JSON output begins with.
Json programJson();

// The sidecar of a run folder (korvandelite-run.json).
Json runProvenance(const RunOptions& options, const ScriptedRun& run, const ScriptedSettings& settings,
                             const RunStart& start, const CommandContext& context);

// The sidecar of a sweep's CSV (NAME.csv.json).
Json sweepProvenance(const SweepOptions& options, const RunStart& start, const CommandContext& context);

}  // namespace korv
