// One run without the dialogue: the answers come from options, the console goes nowhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/run_parameters.h"
#include "driver/scripted_options.h"
#include "driver/dialogue.h"
#include "console/platform.h"

namespace korv {

struct ScriptedSettings {
  std::filesystem::path outDir = ".";      // where the files and pictures go
  std::filesystem::path dataDir;           // the shipped range tables
  std::vector<std::string> pictureFormats;  // empty: no pictures
  RunScope scope;
};

struct ScriptedRun {
  RunEnd end = RunEnd::kCompleted;
  RunParameters inputs;  // detector, energy, time, rate and angle as given
  RunParameters params;  // as the run left them (the start search lowers some)
  RunResults results;
  std::string console;   // every console line of the run
};

// Runs the dialogue with the answers a user would type for `answers`; the same code as a
// typed run, so the same files and numbers; `records`, when given, keeps the run's records.
// Input errors throw RunError.
ScriptedRun runScripted(const RunAnswers& answers, const ScriptedSettings& settings,
                        RunRecords* records = nullptr);

// The console lines with which a run refused its own constants (the vetting messages and
// "Stop - Program terminated."); empty when the run was not stopped.
std::vector<std::string> stopMessages(const ScriptedRun& run);

// The files a complete run leaves in its folder, for the report.
std::vector<std::string> filesWritten(const ScriptedRun& run, const ScriptedSettings& settings);

// `korvandelite run`: parses the options, runs, prints the result line (or JSON).
int runCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir);

}  // namespace korv
