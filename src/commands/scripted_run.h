// One run without the dialogue: the answers come from options, the console goes nowhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "console/platform.h"
#include "commands/command_context.h"
#include "dialogue/dialogue.h"
#include "commands/scripted_options.h"
#include "model/run_parameters.h"
#include "model/track_request.h"

namespace korv {

struct ScriptedSettings {
  std::filesystem::path outDir = ".";      // where the files and pictures go
  std::filesystem::path dataDir;           // the shipped range tables
  std::vector<std::string> pictureFormats;  // empty: no pictures
  RunScope scope;
  bool consoleOnPictures = true;  // the dialogue's console lines drawn on the pictures
};

struct ScriptedRun {
  RunEnd end = RunEnd::kCompleted;
  RunParameters inputs;  // detector, energy, time, rate and angle as given
  RunParameters params;  // as the run left them (the start search lowers some)
  RunResults results;
  std::string console;   // every console line of the run (no question is asked: none of the dialogue's)
  // Lines for standard error about the input: a value that looks like a decimal comma read
  // as two values.
  std::vector<std::string> notes;
};

// Runs the request of `answers` (trackRequestOf) in the scope of `settings`; see below.
ScriptedRun runScripted(const RunAnswers& answers, const ScriptedSettings& settings,
                        RunRecords* records = nullptr);

// Runs `request` in its own scope (settings.scope is not read) through the computation of a
// typed run, told the answers track formation asks for, so the same files and numbers as a
// dialogue with those answers; nothing is asked and nothing waits. `records`, when given,
// keeps the run's records. Input errors throw RunError.
ScriptedRun runScripted(const TrackRequest& request, const ScriptedSettings& settings,
                        RunRecords* records = nullptr);

// The console lines with which a run refused its own constants (the vetting messages and
// "Stop - Program terminated."); empty when the run was not stopped.
std::vector<std::string> stopMessages(const ScriptedRun& run);

// The files a complete run leaves in its folder, for the report.
std::vector<std::string> filesWritten(const ScriptedRun& run, const ScriptedSettings& settings);

// The etching time as given is longer than the etch-through time TIMEC: the etchant
// reached the end of the range and rounded the tip off (minutes typed as hours look so).
bool overEtched(const ScriptedRun& run);

// The note for standard error on an over-etched run, empty for any other.
std::string overEtchedNote(const ScriptedRun& run);

// The etched length on the walk's 0.001 um grid (the sums of its steps carry rounding), or
// the range in its single precision where the etchant reached the end of it, as the JSON and
// the CSV show it.
double etchedLengthShown(double etchedLength);

// The settings of `korvandelite run` for its options.
ScriptedSettings runSettings(const RunOptions& options, const CommandContext& context);

// `korvandelite run` without its report: the folder made, the run (keeping its records in
// `records` when given), the CSV tables when asked for and the sidecar.
ScriptedRun runIntoFolder(const RunOptions& options, const CommandContext& context,
                          RunRecords* records = nullptr);

// `korvandelite run`: checks the values, makes the folder, runs, writes the sidecar
// korvandelite-run.json (and the CSV tables when asked) and prints the result line or JSON.
int runCommand(const RunOptions& options, const CommandContext& context);

}  // namespace korv
