// One run without the dialogue: the answers come from options, the console goes nowhere.
#include "commands/scripted_run.h"

#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "commands/input_checks.h"
#include "commands/provenance.h"
#include "commands/run_request.h"
#include "commands/track_tables.h"
#include "io/file_digest.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "io/output_file.h"
#include "io/run_lock.h"
#include "model/angles.h"
#include "picture/memory_room.h"
#include "model/printable_text.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Carries out one scripted run and reports it. runCommand calls runIntoFolder, which makes and
// locks the folder, computes, and writes the tables and the sidecar; the computation goes through
// runScripted, which turns the answers into a TrackRequest and hands it to runRequest with a
// window that never waits and prints into a string. The reporting functions work from the returned
// ScriptedRun: stopMessages cuts its lines out of the captured console text, and filesWritten
// looks in the folder for the names that fit the way the run ended.
constexpr const char* kRunSidecar = "korvandelite-run.json";


void writeSidecar(const std::filesystem::path& path, const Json& j) {
  OutputFile out(path, OutputFile::Mode::kAlwaysReplace);
  out.writeRecord(j.dump(2));
  out.finish();
}

// The files of the run folder: the dialogue's, and the tables when asked for.
std::vector<std::string> outputFiles(const RunOptions& options, const ScriptedRun& run,
                                     const ScriptedSettings& settings) {
  std::vector<std::string> files = filesWritten(run, settings);
  if (options.tablesCsv) {
    for (const std::string& table : trackTablesWritten(run, settings.outDir)) files.push_back(table);
  }
  return files;
}

std::string resultLine(const ScriptedRun& run) {
  // A stopped run is reported by its messages alone, one to a line, without the track's numbers.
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

Json resultJson(const RunOptions& options, const ScriptedRun& run, const ScriptedSettings& settings) {
  const RunAnswers& a = options.answers;
  const RunParameters& p = run.params;
  const RunParameters& in = run.inputs;
  const TrackResults& r = run.results.track;
  // The physical values come from run.inputs, since run.params may have been lowered during the
  // run. The counts are converted from the answers' text, which must already have passed
  // setAnswer: std::stoi throws on text that is no number.
  Json inputs = {
      {"detector", std::string(1, in.detector)}, {"energy_MeV", shortest(in.energy)},
      {"etch_time_h", in.etchTime}, {"bulk_etch_rate_um_per_h", in.Vb}, {"angle_deg", in.angleDeg},
      {"planes", std::stoi(a.planes)}, {"points", std::stoi(a.points)},
      {"fineness", std::stoi(a.fineness)}};
  // A table law is named by the text of its answer, the others by number; law number 0 writes no
  // "law" key at all.
  if (p.lawNumber == kTableLaw) {
    inputs["law"] = a.law;
  } else if (p.lawNumber != 0) {
    inputs["law"] = p.lawNumber;
  }
  if (!a.constants.empty()) inputs["constants"] = constantsJson(a.constants);
  Json j = programJson();
  j.update({
      {"inputs", inputs},
      {"stopped", run.end == RunEnd::kStopped},
      {"stop_messages", stopMessages(run)},
      {"development_flag", r.developmentFlag},
      {"outcome", r.outcome},
      {"range_um", shortest(static_cast<float>(r.tableRange))},
      {"critical_angle_deg", shortest(static_cast<float>(degreesOf(r.criticalAngle)))},
      {"etch_through_time_h", shortest(r.etchThroughTime)},
      {"etched_length_um", etchedLengthShown(r.etchedLength)},
      {"starts_below_original_surface", r.startsBelowSurface},
      {"over_etched", overEtched(run)},
      {"major_axis_um", shortest(r.majorAxis)},
      {"minor_axis_um", shortest(r.minorAxis)},
      {"depth_um", shortest(r.depth)},
      {"files", outputFiles(options, run, settings)}});
  // The key is left out, rather than set to 0, when no light was traced or no track developed.
  if (settings.scope.traceLight && r.developmentFlag == 1) j["mean_brightness"] = run.results.meanBrightness;
  return j;
}

// The run folder, made with its parents when missing.
void makeOutFolder(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // The second !error is evaluated after is_directory has written to `error`: a failed look keeps
  // its own reason, and only a path that was looked at and is no folder becomes not_a_directory.
  if (!error && !std::filesystem::is_directory(dir, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) throw RunError("--out: " + dir.string() + " is not a folder and cannot be made: " + error.message());
}

}  // namespace

bool overEtched(const ScriptedRun& run) {
  const float timec = run.results.track.etchThroughTime;  // 0 when the run ended before it
  // Without the test for 0, a run that ended before TIMEC was found would count as over-etched for
  // whatever time was given. The time compared is the one given, not the one the run may have
  // lowered, and a time equal to TIMEC is not over-etched.
  return run.end == RunEnd::kCompleted && timec > 0 && run.inputs.etchTime > static_cast<double>(timec);
}

std::string overEtchedNote(const ScriptedRun& run) {
  if (!overEtched(run)) return "";
  return "note: the etching time " + formatFree(run.inputs.etchTime) + " h is longer than the etch-through time " +
         "TIMEC " + formatFree(run.results.track.etchThroughTime) +
         " h: the track is over-etched (the etchant reached the end of the range)";
}

double etchedLengthShown(double etchedLength) {
  const double onGrid = snappedToDecimals(etchedLength, 3);
  // A value that snapping leaves unchanged goes on to the single-precision test. 12.345 is not
  // exactly a float, so it fails that test and is returned as it is.
  if (onGrid != etchedLength) return onGrid;
  // Off the grid it is the range itself (an over-etched track), a single-precision value of
  // the range table: shown in its own precision (23.3705, not 23.370500564575195).
  const auto single = static_cast<float>(etchedLength);
  return static_cast<double>(single) == etchedLength ? std::stod(formatFree(single)) : etchedLength;
}

ScriptedRun runScripted(const RunAnswers& answers, const ScriptedSettings& settings, RunRecords* records) {
  checkPhysicalValues(answers);
  std::vector<std::string> notes;
  TrackRequest request = trackRequestOf(answers, &notes);
  // The overload below reads the request's scope only; without this line the settings' thread
  // count, literal searches and choice of files would be ignored.
  request.scope = settings.scope;
  ScriptedRun run = runScripted(request, settings, records);
  // The overload returns a fresh ScriptedRun that knows nothing of the reading, so the notes are
  // added afterwards.
  run.notes = std::move(notes);
  return run;
}

ScriptedRun runScripted(const TrackRequest& request, const ScriptedSettings& settings, RunRecords* records) {
  ScriptedRun run;
  // Declared before the window, which is given its address, so that it outlives the window.
  std::ostringstream console;
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureDir = settings.outDir;
  options.pictureFormats = settings.pictureFormats;
  options.literalDrawing = request.scope.literal;
  options.consoleOnPictures = settings.consoleOnPictures;
  options.labelledScaleBars = !settings.consoleOnPictures;
  Window window(options);
  Platform platform{window, settings.outDir, settings.dataDir};
  // Taken from the request before the run starts, so the report can show what was asked for beside
  // what the run made of it in run.params.
  run.inputs = givenInputs(request);
  // The window as the dialogue leaves it once the run parameters are read.
  setUpWindow(window);
  window.gfxClear();
  GivenAnswers answers(request);
  run.end = runRequest(platform, answers, request, run.params, run.results, records);
  // Reached only when runRequest returns; if it throws, the console text is lost with the
  // exception.
  run.console = console.str();
  return run;
}

std::vector<std::string> stopMessages(const ScriptedRun& run) {
  std::vector<std::string> lines;
  if (run.end != RunEnd::kStopped) return lines;
  // The vetting follows the preview's pause.
  const std::string pause = "PRESS ENTER TO CLEAN THE SCREEN\n";
  // The last pause counts: a console ending in the pause line, "A" and "B" gives the lines A and
  // B. The text must match what the preview prints, newline included, because without a match the
  // whole console is taken for messages.
  const size_t at = run.console.rfind(pause);
  std::istringstream rest(at == std::string::npos ? run.console : run.console.substr(at + pause.size()));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> filesWritten(const ScriptedRun& run, const ScriptedSettings& settings) {
  std::vector<std::string> files;
  auto add = [&](const std::string& name) {
    const std::filesystem::path path = settings.outDir / name;
    std::error_code error;
    const bool present = std::filesystem::exists(path, error);
    // A file that does not exist is no error and is just left out of the list; only a look that
    // fails, such as for want of permission, throws.
    if (error) throw RunError(path.string() + ": cannot be looked at: " + error.message());
    if (present) files.push_back(path.string());
  };
  // A stopped run got no further than the preview, so only its pictures are looked for.
  if (run.end == RunEnd::kStopped) {
    for (const std::string& f : settings.pictureFormats) add("PREVIEW." + f);
    return files;
  }
  // Without a developed track the list is empty, and the folder is not looked at.
  if (run.results.track.developmentFlag != 1) return files;
  if (settings.scope.writeFiles) {
    for (const char* name : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"}) add(name);
  }
  for (const char* picture : {"PREVIEW", "TRACK_PROFILE", "TRACK_APPEARANCE"}) {
    for (const std::string& f : settings.pictureFormats) add(std::string(picture) + "." + f);
  }
  return files;
}

ScriptedSettings runSettings(const RunOptions& options, const CommandContext& context) {
  ScriptedSettings settings;
  settings.outDir = options.outDir;
  settings.dataDir = context.dataDir;
  settings.pictureFormats = options.pictureFormats;
  settings.scope.literal = options.literal;
  settings.scope.threads = options.threads;
  settings.consoleOnPictures = false;  // nothing was asked: no dialogue lines on the pictures
  return settings;
}

ScriptedRun runIntoFolder(const RunOptions& options, const CommandContext& context, RunRecords* records) {
  const RunStart start = startOfRun(context);
  // The sidecar names the range table by its SHA-256: its library loads meanwhile, except
  // under a limit on the address space, where its thread and mapping would take the room
  // the run has been made sure of.
  const std::future<void> digests = addressSpaceLeft() ? std::future<void>{} : prepareDigests();
  checkPhysicalValues(options.answers);  // before anything is written
  const ScriptedSettings settings = runSettings(options, context);
  // The folder has to exist before the lock on it is taken.
  makeOutFolder(settings.outDir);
  // The files and pictures go to one folder: one run there at a time.
  const RunLock lock(RunLock::ofFolder(settings.outDir));
  // The lock is held until the function returns, so the tables and the sidecar are written under
  // it too. The sidecar comes last: a run that throws does not write one, while a stopped run
  // does.
  ScriptedRun run = runScripted(options.answers, settings, records);
  if (options.tablesCsv) writeTrackTables(run, settings.outDir);
  writeSidecar(settings.outDir / kRunSidecar, runProvenance(options, run, settings, start, context));
  return run;
}

int runCommand(const RunOptions& options, const CommandContext& context) {
  // Built from the same arguments as the settings inside runIntoFolder, so the JSON's file list
  // looks in the folder the run used.
  const ScriptedSettings settings = runSettings(options, context);
  const ScriptedRun run = runIntoFolder(options, context);
  if (options.json) {
    std::cout << resultJson(options, run, settings).dump(2) << "\n";
  } else {
    std::cout << resultLine(run) << "\n";
  }
  // Flushed before the notes, so that the result comes first where both streams share a terminal.
  // Standard output carries the result alone and stays fit for a JSON reader.
  std::cout.flush();
  for (const std::string& note : run.notes) std::cerr << "korvandelite run: note: " << printableText(note) << "\n";
  if (overEtched(run)) std::cerr << "korvandelite run: " << overEtchedNote(run) << "\n";
  for (const std::string& notice : run.results.notices) std::cerr << "korvandelite run: " << notice << "\n";
  // A stopped run also returns 0; refused input leaves as an exception instead.
  return 0;
}

}  // namespace korv
