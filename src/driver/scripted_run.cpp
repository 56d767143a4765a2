// One run without the dialogue: the answers come from options, the console goes nowhere.
#include "driver/scripted_run.h"

#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "driver/parameter_input.h"
#include "io/input_file.h"
#include "io/run_lock.h"
#include "model/angles.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Runs the dialogue unattended and reports its outcome. runCommand parses the options, locks the
// output folder and calls runScripted, which feeds the prepared answers in as keyboard input and
// collects the console in a string. The result line or JSON is then built from the ScriptedRun:
// for a stopped run the messages are cut out of the collected console text, for a completed one
// the numbers come from the track results. The list of files is checked against the disk.
std::string readWholeFile(const std::string& path) {
  std::optional<InputFile> in = InputFile::ifPresent(path);
  if (!in) throw RunError("--input: the parameter file " + path + " cannot be opened");
  return in->readAll();
}

// A single-precision result as the number its shortest text names, so that JSON shows
// 11.682802 rather than the widened 11.682802200317383.
double shortest(float value) { return std::stod(formatFree(value)); }

// A stopped run gives its messages joined by newlines, without a last one, since runCommand adds
// it. A completed run gives one line of key=value pairs, with the outcome text added only when the
// flag is not 1.
std::string resultLine(const ScriptedRun& run) {
  if (run.end == RunEnd::kStopped) {
    std::string lines;
    for (const std::string& m : stopMessages(run)) lines += (lines.empty() ? "" : "\n") + m;
    return lines;
  }
  const TrackResults& r = run.results.track;
  std::string line = "flag=" + formatFree(r.developmentFlag) + " major_um=" + formatFree(r.majorAxis) +
                     " minor_um=" + formatFree(r.minorAxis) + " depth_um=" + formatFree(r.depth);
  if (r.developmentFlag != 1) line += std::string(" outcome=\"") + r.outcome + "\"";
  return line;
}

nlohmann::json resultJson(const RunOptions& options, const ScriptedRun& run,
                          const ScriptedSettings& settings) {
  const RunAnswers& a = options.answers;
  const RunParameters& p = run.params;
  // The reported inputs come from here because the run may lower some values in run.params; only
  // the law number is taken from there.
  const RunParameters& in = run.inputs;
  const TrackResults& r = run.results.track;
  nlohmann::json inputs = {
      {"detector", std::string(1, in.detector)}, {"energy_MeV", shortest(in.energy)},
      {"etch_time_h", in.etchTime}, {"bulk_etch_rate_um_per_h", in.Vb}, {"angle_deg", in.angleDeg},
      {"planes", std::stoi(a.planes)}, {"points", std::stoi(a.points)},
      {"fineness", std::stoi(a.fineness)}};
  // A law number of 0 leaves the key out rather than reporting a law 0.
  if (p.lawNumber != 0) inputs["law"] = p.lawNumber;
  if (!a.constants.empty()) inputs["constants"] = a.constants;
  nlohmann::json j = {
      {"inputs", inputs},
      {"stopped", run.end == RunEnd::kStopped},
      {"stop_messages", stopMessages(run)},
      {"development_flag", r.developmentFlag},
      {"outcome", r.outcome},
      {"range_um", shortest(static_cast<float>(r.tableRange))},
      {"critical_angle_deg", shortest(static_cast<float>(degreesOf(r.criticalAngle)))},
      {"etched_length_um", r.etchedLength},
      {"starts_below_surface", r.startsBelowSurface},
      {"major_axis_um", shortest(r.majorAxis)},
      {"minor_axis_um", shortest(r.minorAxis)},
      {"depth_um", shortest(r.depth)},
      {"files", filesWritten(run, settings)}};
  return j;
}

}  // namespace


ScriptedRun runScripted(const RunAnswers& answers, const ScriptedSettings& settings) {
  ScriptedRun run;
  // Declared before the window, which is given its address, so that it outlives it.
  std::ostringstream console;
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureDir = settings.outDir;
  options.pictureFormats = settings.pictureFormats;
  options.literalDrawing = settings.scope.literal;
  Window window(options);
  std::istringstream typed(dialogueAnswers(answers));
  FreeFormatReader keyboard(typed, "keyboard");
  Platform platform{window, keyboard, settings.outDir, settings.dataDir};
  // The parameters reach the run as text in either case: composed from the answers, or the whole
  // of the user's own file. The text must be in place before readParameterFile is called.
  platform.parameterText =
      answers.inputFile.empty() ? parameterFileText(answers) : readWholeFile(answers.inputFile);
  platform.scope = settings.scope;
  // A separate read into run.inputs keeps the values as given, since the dialogue fills and may
  // change run.params.
  readParameterFile(platform, run.inputs);
  run.end = runDialogue(platform, run.params, run.results);
  run.console = console.str();
  return run;
}

std::vector<std::string> stopMessages(const ScriptedRun& run) {
  std::vector<std::string> lines;
  if (run.end != RunEnd::kStopped) return lines;
  // The vetting follows the preview's pause.
  const std::string pause = "PRESS ENTER TO CLEAN THE SCREEN\n";
  // The last pause counts, and what follows it is the refusal: a console ending in the pause line,
  // then "X" and "Y" on lines of their own, gives the two entries X and Y. Without a pause the
  // whole console is returned.
  const size_t at = run.console.rfind(pause);
  std::istringstream rest(at == std::string::npos ? run.console : run.console.substr(at + pause.size()));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> filesWritten(const ScriptedRun& run, const ScriptedSettings& settings) {
  std::vector<std::string> files;
  // Lists a name only if it exists in the output folder at the time of the call.
  auto add = [&](const std::string& name) {
    if (std::filesystem::exists(settings.outDir / name)) files.push_back((settings.outDir / name).string());
  };
  // A stopped run got no further than the preview, so only that picture is looked for, once per
  // format.
  if (run.end == RunEnd::kStopped) {
    for (const std::string& f : settings.pictureFormats) add("PREVIEW." + f);
    return files;
  }
  if (run.results.track.developmentFlag != 1) return files;
  if (settings.scope.writeFiles) {
    for (const char* name : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"}) add(name);
  }
  for (const char* picture : {"PREVIEW", "TRACK_PROFILE", "TRACK_APPEARANCE"}) {
    for (const std::string& f : settings.pictureFormats) add(std::string(picture) + "." + f);
  }
  return files;
}

int runCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir) {
  const RunOptions options = parseRunOptions(args);
  ScriptedSettings settings;
  settings.outDir = options.outDir;
  settings.dataDir = dataDir;
  settings.pictureFormats = options.pictureFormats;
  settings.scope.literal = options.literal;
  if (!std::filesystem::is_directory(settings.outDir)) {
    throw RunError("--out: " + options.outDir + " is not a folder");
  }
  // The files and pictures go to one folder: one run there at a time.
  const RunLock lock(RunLock::ofFolder(settings.outDir));
  const ScriptedRun run = runScripted(options.answers, settings);
  if (options.json) {
    std::cout << resultJson(options, run, settings).dump(2) << "\n";
  } else {
    std::cout << resultLine(run) << "\n";
  }
  return 0;
}

}  // namespace korv
