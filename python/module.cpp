// korvandelite._core: the library seen from Python. Arguments arrive as the texts the
// command line would take, results leave as numbers and NumPy arrays, a RunError leaves as
// ValueError with the command line's message. The computations run without the GIL.
#include <dlfcn.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/platform.h"
#include "commands/expose_command.h"
#include "commands/image_command.h"
#include "commands/inverse_commands.h"
#include "commands/program_version.h"
#include "commands/provenance.h"
#include "commands/recorded_run.h"
#include "commands/scripted_options.h"
#include "commands/sweep.h"
#include "etch_model/etch_rate.h"
#include "etch_model/law_table_file.h"
#include "exposure/exposure_file.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "io/progress.h"
#include "io/temporary_files.h"
#include "model/angles.h"
#include "model/run_error.h"
#include "model/run_parameters.h"
#include "parallel/stop_request.h"

namespace py = pybind11;
using namespace korv;

namespace {

// Python's own Ctrl-C handler, which ours hands every interrupt on to. Kept where the
// handler can reach it: the module's one piece of state besides the library's
// temporary-file table, written once when the module is imported.
struct sigaction pythonsInterrupt {};
// Computations running without the GIL, in any thread.
std::atomic<int> computationsRunning{0};

// Ctrl-C: the computations stop at their next chunk, and Python sees the interrupt as
// it always does (its handler marks it for the interpreter).
extern "C" void stopAndHandOn(int signalNumber) {
  requestStop();
  pythonsInterrupt.sa_handler(signalNumber);
}

// Takes Ctrl-C over where Python handles it itself (not where a program has set it to be
// ignored or to end the process). A handler Python installs later replaces this one: Ctrl-C
// then acts when the computation ends, as it would without it.
void takeOverInterrupts() {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
    return;
  }
  pythonsInterrupt = current;
  struct sigaction ours = current;
  ours.sa_handler = stopAndHandOn;
  sigaction(SIGINT, &ours, nullptr);
}

// work() without the GIL. Ctrl-C during it ends it at its next chunk, its temporary files
// removed and nothing put in place after that, and leaves as KeyboardInterrupt.
template <typename Work>
auto interruptible(Work&& work) {
  // An interrupt answered before this computation (Python raised it already) is not for it;
  // one that Python has not yet raised is raised now, before the computation starts.
  if (computationsRunning.fetch_add(1) == 0) withdrawStopRequest();
  struct Leaving {
    ~Leaving() { computationsRunning.fetch_sub(1); }
  } leaving;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  try {
    py::gil_scoped_release released;
    return work();
  } catch (const RunError&) {
    if (!stopRequested()) throw;
    if (computationsRunning.load() == 1) withdrawStopRequest();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();  // Python's KeyboardInterrupt
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
}

// The shipped data as an installed module finds it: the data installed with it (its place
// relative to this module's file), else the search of the executable without a place.
std::filesystem::path moduleDataDir() {
  Dl_info info{};
  std::vector<std::filesystem::path> beside;
  if (dladdr(reinterpret_cast<void*>(&moduleDataDir), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code error;
    const std::filesystem::path module = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (!error) beside.push_back(module.parent_path() / KORVANDELITE_DATA_FROM_MODULE);
  }
  return findDataDirAmong(beside);
}

// A quantity computed in double from typed decimals, to 15 significant digits: 7.2 for the
// removed layer 1.2 um/h * 6 h, not 7.199999999999999.
double decimalNumber(double value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return std::strtod(text, nullptr);
}

// Rows of `columns` doubles as an (n, columns) array: the values the files are written
// from (a single-precision value widened, as the fixed layouts round it).
py::array_t<double> table(const std::vector<double>& values, py::ssize_t columns) {
  const auto rows = static_cast<py::ssize_t>(values.size()) / columns;
  py::array_t<double> array({rows, columns});
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

py::array_t<double> pointTable(const std::vector<Point2>& points) {
  std::vector<double> values;
  for (const Point2& p : points) values.insert(values.end(), {p.x, p.y});
  return table(values, 2);
}

py::array_t<double> wallTable(const WallPointSet& set) {
  std::vector<double> values;
  for (int n = 1; n <= set.N; ++n) {
    const auto i = static_cast<std::size_t>(n);
    values.insert(values.end(), {set.X[i], set.Y[i], set.Z[i]});
  }
  return table(values, 3);
}

py::array_t<double> cellTable(const std::vector<BrightnessRecord>& cells) {
  std::vector<double> values;
  for (const BrightnessRecord& r : cells) {
    values.insert(values.end(), {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4, r.brightness});
  }
  return table(values, 9);
}

py::array_t<std::uint8_t> greyImage(const AppearanceImage& image) {
  py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(image.height), static_cast<py::ssize_t>(image.width)});
  std::copy(image.grey.begin(), image.grey.end(), array.mutable_data());
  return array;
}

// (left, right, bottom, top) [um], as imshow takes it.
py::tuple extentOf(const AppearanceImage& image) {
  return py::make_tuple(image.left, image.left + image.width * image.umPerPixel,
                        image.top - image.height * image.umPerPixel, image.top);
}

py::dict resultOf(const RecordedRun& recorded, const std::vector<std::string>& files) {
  const ScriptedRun& run = recorded.run;
  const TrackResults& r = run.results.track;
  py::dict d;
  d["stopped"] = run.end == RunEnd::kStopped;
  d["stop_messages"] = stopMessages(run);
  d["flag"] = r.developmentFlag;
  d["outcome"] = std::string(r.outcome);
  d["major_axis_um"] = shortest(r.majorAxis);
  d["minor_axis_um"] = shortest(r.minorAxis);
  d["depth_um"] = shortest(r.depth);
  d["range_um"] = shortest(static_cast<float>(r.tableRange));
  d["critical_angle_deg"] = shortest(static_cast<float>(degreesOf(r.criticalAngle)));
  d["etched_length_um"] = etchedLengthShown(r.etchedLength);
  d["starts_below_original_surface"] = r.startsBelowSurface;
  d["over_etched"] = overEtched(run);
  d["etch_through_time_h"] = shortest(r.etchThroughTime);
  d["mean_brightness"] = run.results.meanBrightness;
  d["removed_layer_um"] = decimalNumber(run.params.removedLayer);
  d["initial_surface_um"] = decimalNumber(recorded.initialSurface);
  d["path"] = pointTable({recorded.path[0], recorded.path[1]});
  d["profile"] = pointTable(recorded.profile);
  d["outline"] = pointTable(recorded.outline);
  d["wall_points"] = wallTable(recorded.wallPoints);
  d["cells"] = cellTable(recorded.cells);
  d["points_per_intersection"] = recorded.wallPoints.pointsPerIntersection;
  const AppearanceImage& image = recorded.appearance;
  d["appearance"] = greyImage(image);
  d["appearance_um_per_pixel"] = image.umPerPixel;
  d["appearance_extent"] = extentOf(image);
  d["files"] = files;
  d["console"] = run.console;
  return d;
}

// A run folder's sidecar names how the run was made: the module and its options.
CommandContext contextOf(const std::vector<std::string>& args) {
  CommandContext context{moduleDataDir(), {"korvandelite.run"}};
  context.arguments.insert(context.arguments.end(), args.begin(), args.end());
  return context;
}

// `args` are the options of `korvandelite run`, parsed as the command line parses them.
// With --out the folder gets what `run` leaves in it; without, nothing is written: no files,
// no pictures, and no appearance drawn from a BE.DAT that was not written.
py::dict run(const std::vector<std::string>& args, bool inFolder, int appearancePixels) {
  const RunOptions options = parseRunOptions(args);
  const CommandContext context = contextOf(args);
  ScriptedSettings settings = runSettings(options, context);
  settings.scope.keepRecords = true;
  if (!inFolder) {
    settings.scope.writeFiles = false;
    settings.scope.showAppearance = false;
    settings.pictureFormats.clear();
  }
  const RecordedRun recorded = interruptible([&] {
    return inFolder ? runRecordedIntoFolder(options, context, appearancePixels)
                    : runRecorded(options.answers, settings, appearancePixels);
  });
  return resultOf(recorded, inFolder ? filesWritten(recorded.run, settings) : std::vector<std::string>());
}

// A Python callable as the sink of a computation's progress: called as callback(stage, done,
// total, elapsed_s) with the GIL held, at most ten times a second. The callable is held
// through a shared pointer, so that the copies of the sink made without the GIL leave its
// reference count alone; the last copy lets go of it with the GIL held. An exception of the
// callback is reported as unraisable and the work goes on.
ProgressSink pythonProgress(const py::object& callback) {
  if (callback.is_none()) return {};
  std::shared_ptr<py::object> held(new py::object(callback), [](py::object* object) {
    py::gil_scoped_acquire acquired;
    delete object;
  });
  return [held](const std::string& stage, long done, long total, double elapsed) {
    py::gil_scoped_acquire acquired;
    try {
      (*held)(stage, done, total, elapsed);
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("korvandelite progress callback");
    }
  };
}

// `args` are the options of `korvandelite sweep` (without --out); returns the CSV text the
// command line would write.
std::string sweep(std::vector<std::string> args, const py::object& progress) {
  args.push_back("--out=-");
  const SweepOptions options = parseSweepOptions(args);
  const std::filesystem::path dataDir = moduleDataDir();
  const ProgressSink sink = pythonProgress(progress);
  const std::vector<SweepRow> rows = interruptible([&] { return runSweep(options, dataDir, sink); });
  return sweepCsv(options, rows);
}

// `args` are the options of `korvandelite invert` (or `fit`); returns what the command would
// print (the JSON, or the CSV with --out=-). `table` is the measurements' CSV when Python
// handed over records instead of a file.
std::string invert(const std::vector<std::string>& args, const std::optional<std::string>& table,
                   const py::object& progress) {
  const CommandContext context{moduleDataDir(), {}, pythonProgress(progress)};
  return interruptible([&] { return invertOutput(args, context, table); });
}

std::string fit(const std::vector<std::string>& args, const std::optional<std::string>& table,
                const py::object& progress) {
  const CommandContext context{moduleDataDir(), {}, pythonProgress(progress)};
  return interruptible([&] { return fitOutput(args, context, table); });
}

// The text of a file the readers take, opened as the program opens its inputs: a regular
// file only (a FIFO, a device or a folder is refused without waiting), lines of at most
// kLongestLineBytes.
std::string readInputText(const std::string& path) {
  py::gil_scoped_release released;
  InputFile in(path);
  std::string text, line;
  for (long long n = 1; readBoundedLine(in.stream(), line, path, n); ++n) text += line + "\n";
  return text;
}

// V(y) of a law: detector M takes law M; C takes law 1 to 5, with own constants of laws
// 1 and 2 when given, or the table that `table` ("table:FILE") names.
py::array_t<double> etchRateRatios(const std::string& detector, int law, const std::vector<float>& constants,
                                   const py::array_t<double, py::array::c_style | py::array::forcecast>& y,
                                   const std::string& table) {
  RunParameters params;
  params.detector = detector.size() == 1 ? detector[0] : ' ';
  params.lawNumber = law;
  if (!table.empty()) {
    if (!constants.empty()) throw RunError("constants: a law given as a table takes no constants");
    params.lawNumber = kTableLaw;
    params.lawTable = readLawTableOption("law", table);
  }
  params.constantsChoice = constants.empty() ? 'D' : 'M';
  const std::size_t wanted = law == 1 ? 5 : law == 2 ? 4 : 0;
  if (!constants.empty() && constants.size() != wanted) {
    throw RunError("law " + std::to_string(law) + (wanted == 0 ? " takes no constants" :
                   " takes " + std::to_string(wanted) + " constants") + ", not " + std::to_string(constants.size()));
  }
  for (std::size_t k = 0; k < constants.size(); ++k) params.A[k + 1] = constants[k];
  py::array_t<double> v(y.request().shape);
  const double* in = y.data();
  double* result = v.mutable_data();
  for (py::ssize_t i = 0; i < y.size(); ++i) result[i] = etchRateRatio(params, in[i]);
  return v;
}

// The appearance image of BE.DAT's records read from a file (M x 9).
py::tuple appearanceOfCells(const py::array_t<double, py::array::c_style | py::array::forcecast>& cells,
                            int pointsPerIntersection, int pixels) {
  if (cells.ndim() != 2 || cells.shape(1) != 9) throw RunError("BE.DAT records: an M x 9 array is needed");
  std::vector<BrightnessRecord> records(static_cast<std::size_t>(cells.shape(0)));
  const double* v = cells.data();
  for (BrightnessRecord& r : records) {
    r = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
    v += 9;
  }
  const AppearanceImage image = interruptible([&] { return appearanceImage(records, pointsPerIntersection, pixels); });
  return py::make_tuple(greyImage(image), image.umPerPixel, extentOf(image));
}

// --- image -------------------------------------------------------------------------------

py::array_t<std::uint16_t> samples(const std::vector<std::uint16_t>& values, int width, int height) {
  py::array_t<std::uint16_t> array({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// `args` are the options of `korvandelite image` (with --out the folder is written too);
// returns per field its grey image, its labels and its truth CSV.
py::list image(const std::vector<std::string>& args) {
  CommandContext context{findDataDir(nullptr), {"korvandelite.image"}};
  context.arguments.insert(context.arguments.end(), args.begin(), args.end());
  ImageSet set;
  {
    py::gil_scoped_release released;
    set = imagesOf(args, context);
  }
  py::list fields;
  for (const MadeField& f : set.fields) {
    fields.append(py::make_tuple(samples(f.image.grey, f.image.width, f.image.height),
                                 samples(f.image.labels, f.image.width, f.image.height), f.truthCsv));
  }
  return fields;
}

// --- expose ------------------------------------------------------------------------------

// Numbers of the listed tracks (or the sampled arrivals) by column, NaN where a file has an
// empty field.
py::dict trackColumns(const ExposeResult& r) {
  const auto n = static_cast<py::ssize_t>(r.tracks.size());
  const char* names[] = {"x_cm", "y_cm", "energy_MeV", "angle_deg", "azimuth_deg", "major_axis_um", "minor_axis_um",
                         "depth_um"};
  std::vector<py::array_t<double>> columns;
  for (int k = 0; k < 8; ++k) columns.emplace_back(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    const ListedTrack& t = r.tracks[static_cast<std::size_t>(i)];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool axes = t.track.developed;
    const double values[] = {t.arrival.x, t.arrival.y, t.arrival.energy, t.arrival.angleDeg, t.arrival.azimuthDeg,
                             axes ? shortest(t.track.majorAxis) : nan, axes ? shortest(t.track.minorAxis) : nan,
                             axes ? shortest(t.track.depth) : nan};
    for (int k = 0; k < 8; ++k) columns[static_cast<std::size_t>(k)].mutable_data()[i] = values[k];
  }
  py::dict d;
  d["nuclide"] = r.trackNuclides;
  d["origin"] = r.trackOrigins;
  for (int k = 0; k < 8; ++k) d[names[k]] = columns[static_cast<std::size_t>(k)];
  return d;
}

// `config` is the path of an EXPOSURE.toml, or (`isJson`) the JSON of a dict of the same
// shape. With `out` the folder gets what `korvandelite expose --out` leaves there.
py::dict expose(const std::string& config, bool isJson, std::int64_t histories, std::uint64_t seed, int threads,
                const std::optional<std::string>& out) {
  const CommandContext context{findDataDir(nullptr), {"korvandelite.expose"}};
  ExposeResult r;
  {
    py::gil_scoped_release released;
    const ExposureConfig c = isJson ? readExposureJson(config, "config", ".", context.dataDir)
                                    : readExposureFile(config, context.dataDir);
    r = runExposure(c, histories, seed, threads, context);
    if (out) writeExposeResult(r, *out);
  }
  py::dict d;
  d["summary"] = r.summary.dump();
  d["tracks"] = trackColumns(r);
  d["histograms"] = r.histogramsCsv;
  d["arrivals"] = r.arrivalsCsv;
  return d;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Korvandelite's library: runs, sweeps, inversions, fits and etch-rate laws";
  // SIGTERM, SIGHUP, SIGQUIT and SIGXCPU (left at their default by Python) remove the
  // temporary files before they end the process; Ctrl-C stops a computation.
  LiveTemporaryFiles::installDefaultSignalHandlers();
  takeOverInterrupts();
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const RunError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  m.def("data_dir", [] { return moduleDataDir().string(); });
  m.def("run", &run, py::arg("options"), py::arg("in_folder"), py::arg("appearance_pixels"));
  m.attr("__version__") = programVersion();
  m.def("sweep", &sweep, py::arg("options"), py::arg("progress"));
  m.def("invert", &invert, py::arg("options"), py::arg("table"), py::arg("progress"));
  m.def("fit", &fit, py::arg("options"), py::arg("table"), py::arg("progress"));
  m.def("progress_line", &progressLine, py::arg("stage"), py::arg("done"), py::arg("total"), py::arg("elapsed"));
  m.def("read_input_text", &readInputText, py::arg("path"));
  m.def("etch_rate_ratio", &etchRateRatios, py::arg("detector"), py::arg("law"), py::arg("constants"),
        py::arg("y"), py::arg("table") = std::string());
  m.def("image", &image, py::arg("options"));
  m.def("expose", &expose, py::arg("config"), py::arg("is_json"), py::arg("histories"), py::arg("seed"),
        py::arg("threads"), py::arg("out"));
  m.def("appearance_image", &appearanceOfCells, py::arg("cells"), py::arg("points_per_intersection"),
        py::arg("pixels"));
}
