// Pictures of the window's content through cairo: PNG, SVG and PDF files.
#include "picture/picture_renderer.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "io/temporary_file.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "picture/banded_png.h"
#include "picture/drawing_plan.h"
#include "picture/memory_room.h"
#include "picture/picture_stream.h"
#include "picture/png_writer.h"
#include "picture/svg_cells.h"

namespace korv {
namespace {

// A vector file gets one path per run of cells of one grey, however long.
constexpr std::size_t kCellsPerVectorRun = std::numeric_limits<std::size_t>::max();
// cairo's SVG and PDF writers print every coordinate with printf, whose time grows with the
// digits before the decimal point: cells given in units of 256 pixels (coordinates of a few
// units, which cairo's 1/256-pixel fixed point still holds exactly) print about twice as
// fast as in pixels, and still to a ten-thousandth of a pixel.
constexpr double kVectorPixelsPerUnit = 256;
// Threads of their own drawing a PNG's bands beside the calling thread: a thread costs
// about as much to start and end as a band of few cells takes to draw and deflate, so a
// picture of few cells gets few, one of many cells one per spare core up to six (on a
// shared machine more threads than that made the heavy run slower on 15 cores than on 4).
constexpr std::size_t kCellsPerBandHelper = 1000;
constexpr int kFewestBandHelpers = 1;
constexpr int kMostBandHelpers = 6;
// What writing the pictures at the same time may take beside their documents: a stack for
// each thread, and a new allocator arena (whose reservation the system counts whole).
constexpr std::size_t kRoomPerThread = std::size_t{8} << 20;
constexpr std::size_t kRoomForAnArena = std::size_t{128} << 20;
// [bytes] per operation of a document held in memory while it is written (an SVG's text, in
// parts and joined; a PDF's content stream), with room to spare.
constexpr std::size_t kDocumentRoomPerOp = 2048;

// Counted before the bands are planned, from the four-cornered polygons among `ops`.
int bandHelpersFor(const WindowOptions& options, const std::vector<DrawOp>& ops, int spareCores) {
  std::size_t cells = 0;
  for (const DrawOp& op : ops) cells += op.kind == DrawOp::Kind::kPolygon && op.points.size() == 4 ? 1 : 0;
  const auto byCells = static_cast<int>(std::min<std::size_t>(cells / kCellsPerBandHelper, 1000));
  const int wanted = std::max(kFewestBandHelpers, byCells);
  const int bands = (std::max(options.heightPx, 0) + kPngRowsPerBand - 1) / kPngRowsPerBand;
  return std::clamp(std::min({wanted, bands - 1, kMostBandHelpers}), 0, std::max(spareCores, 0));
}

// The room writing `threads` pictures of `ops` at the same time may take: their documents,
// the threads' stacks and an arena.
std::size_t roomForPictures(const std::vector<DrawOp>& ops, int threads) {
  return ops.size() * kDocumentRoomPerOp + static_cast<std::size_t>(std::max(threads, 1)) * kRoomPerThread +
         kRoomForAnArena;
}

// The literal PNG's image of the whole picture and cairo's room for its longest path.
std::size_t literalPngRoom(const WindowOptions& options, const std::vector<DrawOp>& ops) {
  std::size_t longest = 0;
  for (const DrawOp& op : ops) longest = std::max(longest, op.points.size());
  const auto width = static_cast<std::size_t>(std::max(options.widthPx, 0));
  const auto height = static_cast<std::size_t>(std::max(options.heightPx, 0));
  return 4 * width * height + roomForPictures(ops, 1) + kDocumentRoomPerOp * longest;
}

// The reference drawing: every operation on its own, from the last clear on.
void drawLiterally(cairo_t* cr, const WindowOptions& options, const std::vector<DrawOp>& ops,
                   const TextGrid& grid, Rgb ground) {
  startDrawing(cr, ground);
  for (std::size_t i = firstAfterClear(ops); i < ops.size(); ++i) drawOp(cr, ops[i]);
  drawConsole(cr, options, grid);
}

// `surfaceUnitsPerPixel`: the surface's units per picture pixel (1, or the PDF's points).
cairo_status_t drawOnSurface(cairo_surface_t* surface, const WindowOptions& options,
                             const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground,
                             std::size_t cellsPerRun, double cellPixelsPerUnit, double surfaceUnitsPerPixel = 1) {
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) return status;
  cairo_t* cr = cairo_create(surface);
  if (surfaceUnitsPerPixel != 1) cairo_scale(cr, surfaceUnitsPerPixel, surfaceUnitsPerPixel);
  if (options.literalDrawing) {
    drawLiterally(cr, options, ops, grid, ground);
  } else {
    startDrawing(cr, ground);
    DrawingPlan plan = planDrawing(ops, options, cellsPerRun, false);
    plan.cellPixelsPerUnit = cellPixelsPerUnit;
    drawPlan(cr, ops, plan);
    drawConsole(cr, options, grid);
  }
  status = cairo_status(cr);
  cairo_destroy(cr);
  return status;
}

// cairo's writers hand their bytes here: the temporary file's stream.
cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<PictureStream*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The reference PNG: one surface, cairo's own writer.
cairo_status_t writeLiteralPng(PictureStream& out, const WindowOptions& options, const std::vector<DrawOp>& ops,
                               const TextGrid& grid, Rgb ground) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.widthPx, options.heightPx);
  cairo_status_t status = drawOnSurface(surface, options, ops, grid, ground, kCellsPerVectorRun, 1);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, writeToStream, &out);
  cairo_surface_destroy(surface);
  return status;
}

cairo_status_t appendToText(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo names an SVG's groups after its surfaces' serial numbers, which count every surface
// the process has made: numbered again from 1 in the order they appear, the ids depend on
// the picture alone.
void renumberSurfaceIds(std::string& svg) {
  constexpr std::string_view kPrefix = "surface";
  std::map<std::string, std::string> renamed;
  std::string out;
  out.reserve(svg.size());
  size_t from = 0;
  for (size_t at = svg.find(kPrefix); at != std::string::npos; at = svg.find(kPrefix, from)) {
    size_t end = at + kPrefix.size();
    while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
    const bool isId = end > at + kPrefix.size() && at > 0 && (svg[at - 1] == '"' || svg[at - 1] == '#');
    out.append(svg, from, end - from);
    if (isId) {
      const std::string number = svg.substr(at + kPrefix.size(), end - at - kPrefix.size());
      const auto [it, inserted] = renamed.emplace(number, std::to_string(renamed.size() + 1));
      out.resize(out.size() - number.size());
      out += it->second;
    }
    from = end;
  }
  out.append(svg, from, std::string::npos);
  svg.swap(out);
}

// Steps [first, last) of a plan.
struct StepRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The runs of consecutive steps that `writer` writes itself.
std::vector<StepRange> directRuns(const std::vector<DrawOp>& ops, const DrawingPlan& plan,
                                  const SvgCellWriter& writer) {
  std::vector<StepRange> runs;
  for (std::size_t s = 0; s < plan.steps.size(); ++s) {
    if (!writer.writes(ops, plan.steps[s])) continue;
    if (!runs.empty() && runs.back().last == s) {
      runs.back().last = s + 1;
    } else {
      runs.push_back({s, s + 1});
    }
  }
  return runs;
}

// An SVG document drawn by `draw` on a surface of the picture's size.
template <typename Draw>
cairo_status_t svgDocument(std::string& svg, const WindowOptions& options, Draw&& draw) {
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(appendToText, &svg, options.widthPx, options.heightPx);
  cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    status = cairo_status(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status;
}

// A small square of a colour of its own, drawn where the parts' elements go; its line in
// the document is then replaced by them.
constexpr Rgb kPlaceColour = 0x030201;
constexpr double kPlaceCornerPx = 0.5078125;  // a number no drawing of cells gives at this size
constexpr double kPlaceSidePx = 0.0078125;

void drawPlace(cairo_t* cr) {
  setColor(cr, kPlaceColour);
  cairo_rectangle(cr, kPlaceCornerPx, kPlaceCornerPx, kPlaceSidePx, kPlaceSidePx);
  cairo_fill(cr);
}

// Written directly, a cell takes about a tenth of a microsecond: threads pay for themselves
// only over many.
constexpr std::size_t kCellsPerSvgThread = 20000;
constexpr int kMostSvgThreads = 4;  // beside the PNG's bands, as for them

// The runs of cells go into the document as the elements cairo writes for them, written
// here without cairo's printf of every coordinate (SvgCellWriter); cairo writes the rest
// (the ground, lines, text and its glyphs, the console) with a marker in the place of each
// run, and the marker's line is replaced by the run's elements: the same document, byte for
// byte, as cairo writes alone. `oneThread`: the runs formatted on the calling thread only.
// Returns false (and `svg` empty) where the picture has no such runs, or uses the markers'
// colour itself (its paths could be taken for markers).
bool svgWithDirectCells(std::string& svg, cairo_status_t& status, const WindowOptions& options,
                        const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground, bool oneThread) {
  DrawingPlan plan = planDrawing(ops, options, kCellsPerVectorRun, false);
  plan.cellPixelsPerUnit = kVectorPixelsPerUnit;
  const SvgCellWriter writer(plan.cellPixelsPerUnit, options.widthPx, options.heightPx);
  if (std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(plan.first), ops.end(),
                  [](const DrawOp& op) { return op.color == kPlaceColour; })) {
    return false;
  }
  const std::vector<StepRange> runs = directRuns(ops, plan, writer);
  if (runs.empty()) return false;
  std::string frame;
  status = svgDocument(frame, options, [&](cairo_t* cr) {
    startDrawing(cr, ground);
    std::size_t s = 0;
    for (const StepRange& run : runs) {
      drawSteps(cr, ops, plan, s, run.first);
      drawPlace(cr);
      s = run.last;
    }
    drawSteps(cr, ops, plan, s, plan.steps.size());
    drawConsole(cr, options, grid);
  });
  if (status != CAIRO_STATUS_SUCCESS) return true;
  std::size_t cells = 0;
  for (const StepRange& run : runs) cells += plan.steps[run.last - 1].end - plan.steps[run.first].begin;
  const int threads =
      oneThread ? 1 : std::clamp(static_cast<int>(cells / kCellsPerSvgThread), 1, std::min(kMostSvgThreads, availableCores()));
  std::vector<std::string> texts(runs.size());
  runChunks(static_cast<int>(runs.size()), threads, [&](int r) {
    const StepRange& run = runs[static_cast<std::size_t>(r)];
    for (std::size_t s = run.first; s < run.last; ++s) writer.append(texts[static_cast<std::size_t>(r)], ops, plan.steps[s]);
  });
  // Each marker's line, in order: the paths of the markers' colour.
  constexpr std::string_view kPlaceFill = "fill:rgb(0.392157%,0.784314%,1.176471%)";
  std::size_t bytes = frame.size();
  for (const std::string& t : texts) bytes += t.size();
  svg.reserve(bytes);
  std::size_t from = 0;
  for (const std::string& t : texts) {
    const std::size_t mark = frame.find(kPlaceFill, from);
    const std::size_t lineStart = mark == std::string::npos ? mark : frame.rfind('\n', mark);
    const std::size_t lineEnd = mark == std::string::npos ? mark : frame.find('\n', mark);
    if (lineStart == std::string::npos || lineEnd == std::string::npos || lineStart + 1 < from) {
      status = CAIRO_STATUS_WRITE_ERROR;
      return true;
    }
    svg.append(frame, from, lineStart + 1 - from);
    svg.append(t);
    from = lineEnd + 1;
  }
  if (frame.find(kPlaceFill, from) != std::string::npos) {
    status = CAIRO_STATUS_WRITE_ERROR;
    return true;
  }
  svg.append(frame, from, std::string::npos);
  return true;
}

// `oneThread`: written on the calling thread only.
cairo_status_t writeSvg(PictureStream& out, const WindowOptions& options, const std::vector<DrawOp>& ops,
                        const TextGrid& grid, Rgb ground, bool oneThread) {
  std::string svg;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (options.literalDrawing || !svgWithDirectCells(svg, status, options, ops, grid, ground, oneThread)) {
    cairo_surface_t* surface =
        cairo_svg_surface_create_for_stream(appendToText, &svg, options.widthPx, options.heightPx);
    status = drawOnSurface(surface, options, ops, grid, ground, kCellsPerVectorRun, kVectorPixelsPerUnit);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
  }
  if (status != CAIRO_STATUS_SUCCESS) return status;
  renumberSurfaceIds(svg);
  return out.write(svg.data(), svg.size()) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The PDF page is the picture at 96 pixels per inch, 72 points to the inch; no creation
// date, so that the same picture gives the same bytes.
cairo_status_t writePdf(PictureStream& out, const WindowOptions& options, const std::vector<DrawOp>& ops,
                        const TextGrid& grid, Rgb ground) {
  constexpr double kPointsPerPixel = 72.0 / 96.0;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      writeToStream, &out, options.widthPx * kPointsPerPixel, options.heightPx * kPointsPerPixel);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
  cairo_status_t status = drawOnSurface(surface, options, ops, grid, ground, kCellsPerVectorRun, kVectorPixelsPerUnit,
                                        kPointsPerPixel);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status;
}

cairo_status_t writeVectorFile(PictureStream& out, const std::string& format, const WindowOptions& options,
                               const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground, bool oneThread) {
  return format == "svg" ? writeSvg(out, options, ops, grid, ground, oneThread)
                         : writePdf(out, options, ops, grid, ground);
}

void checkFormat(const std::filesystem::path& path, const std::string& format) {
  if (format != "png" && format != "svg" && format != "pdf") {
    throw RunError(path.string() + ": unknown picture format \"" + format + "\"");
  }
}

// "PATH: cannot write picture: REASON" for a RunError "PATH: REASON" of the file.
[[noreturn]] void throwPictureFailure(const std::filesystem::path& path, const RunError& e) {
  std::string reason = e.what();
  const std::string prefix = path.string() + ": ";
  if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
  throw RunError(path.string() + ": cannot write picture: " + reason);
}

// Runs `write`, the writing of the picture at `path`; a failed allocation in it (its
// temporary file removed) is told as the picture's failure.
template <typename Write>
void writingPicture(const std::filesystem::path& path, Write&& write) {
  try {
    write();
  } catch (const std::bad_alloc&) {
    throw RunError(path.string() + ": cannot write picture: out of memory");
  }
}

// A new temporary file for the picture at `path` (never an existing file or link: see
// TemporaryFile; an earlier NAME.part, say, is left as it is).
std::unique_ptr<TemporaryFile> pictureFile(const std::filesystem::path& path) {
  try {
    return std::make_unique<TemporaryFile>(path);
  } catch (const RunError& e) {
    throwPictureFailure(path, e);
  }
}

// The finished temporary file takes the picture's name; a failed one is removed with it.
// A failed write is told by the system's reason, anything else by cairo's.
void commitPicture(TemporaryFile& file, const PictureStream& out, cairo_status_t status) {
  const std::filesystem::path& path = file.finalPath();
  if (out.error != 0) throw RunError(path.string() + ": cannot write picture: " + std::strerror(out.error));
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RunError(path.string() + ": cannot write picture: " + cairo_status_to_string(status));
  }
  try {
    file.putInPlace();
  } catch (const RunError& e) {
    throwPictureFailure(path, e);
  }
}

std::vector<std::string> withoutRepeats(const std::vector<std::string>& formats) {
  std::vector<std::string> once;
  for (const std::string& f : formats) {
    if (std::find(once.begin(), once.end(), f) == once.end()) once.push_back(f);
  }
  return once;
}

// The exception `run` throws, if any.
template <typename F>
std::exception_ptr failureOf(F&& run) {
  try {
    run();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Tells the threads waiting for the PNG's plan that it is made (or will not be) when it goes.
struct PlanAnnounced {
  std::promise<void>& promise;
  ~PlanAnnounced() { promise.set_value(); }
};

// One picture written to a temporary name beside `path` and renamed into place. `carefully`:
// on the calling thread alone, every PNG band and the literal PNG first making sure of the
// room cairo may take to draw it.
void writeCarefully(const std::filesystem::path& path, const std::string& format, const WindowOptions& options,
                    const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground, bool carefully) {
  checkFormat(path, format);
  writingPicture(path, [&] {
    const std::unique_ptr<TemporaryFile> file = pictureFile(path);
    PictureStream out{file->stream()};
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format != "png") {
      status = writeVectorFile(out, format, options, ops, grid, ground, carefully);
    } else if (options.literalDrawing) {
      if (carefully) requireRoom(literalPngRoom(options, ops));
      status = writeLiteralPng(out, options, ops, grid, ground);
    } else {
      BandedPng png(options, ops, grid, ground, carefully);
      status = png.finish(out);
    }
    commitPicture(*file, out, status);
  });
}

// Writes every format at the same time. Chunk 0 plans the PNG's bands, then draws and writes
// it; chunks 1..V write the vector files and then help with the bands, as the `bandHelpers`
// after them do from the start. Chunk 0 is handed out first, so whichever thread waits for
// its plan, the plan comes. The first failure in the order of `formats` is thrown.
template <typename PathOf>
void writeAtOnce(const std::vector<std::string>& formats, const std::vector<std::string>& vectorFormats,
                 const PathOf& pathOf, const WindowOptions& options, const std::vector<DrawOp>& ops,
                 const TextGrid& grid, Rgb ground, int bandHelpers) {
  const bool withPng = vectorFormats.size() < formats.size();
  std::optional<BandedPng> png;
  std::exception_ptr pngFailure;
  std::vector<std::exception_ptr> vectorFailures(vectorFormats.size());
  std::promise<void> bandsReady;
  const std::shared_future<void> bandsPlanned = bandsReady.get_future().share();
  auto helpWithBands = [&] {
    bandsPlanned.wait();
    if (png) png->drawBands();
  };
  const int vectorJobs = static_cast<int>(vectorFormats.size());
  const int jobs = 1 + vectorJobs + bandHelpers;
  runChunks(jobs, jobs, [&](int job) {
    if (job == 0) {
      {
        const PlanAnnounced announced{bandsReady};  // however planning ends, the waiting go on
        if (withPng) {
          pngFailure = failureOf([&] { writingPicture(pathOf("png"), [&] { png.emplace(options, ops, grid, ground); }); });
        }
      }
      if (png) {
        pngFailure = failureOf([&] {
          writingPicture(pathOf("png"), [&] {
            const std::unique_ptr<TemporaryFile> file = pictureFile(pathOf("png"));
            PictureStream out{file->stream()};
            const cairo_status_t status = png->finish(out);
            commitPicture(*file, out, status);
          });
        });
      }
    } else if (job <= vectorJobs) {
      const std::string& format = vectorFormats[static_cast<std::size_t>(job - 1)];
      vectorFailures[static_cast<std::size_t>(job - 1)] =
          failureOf([&] { writeCarefully(pathOf(format), format, options, ops, grid, ground, false); });
      helpWithBands();
    } else {
      helpWithBands();
    }
  });
  std::size_t nextVector = 0;
  for (const std::string& format : formats) {
    const std::exception_ptr failure = format == "png" ? pngFailure : vectorFailures[nextVector++];
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

cairo_status_t drawContent(cairo_surface_t* surface, const WindowOptions& options,
                           const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground) {
  return drawOnSurface(surface, options, ops, grid, ground, kCellsPerRasterRun, 1);
}

Rgb currentGround(const std::vector<DrawOp>& ops, Rgb background) {
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (it->kind == DrawOp::Kind::kClear) return it->color;
  }
  return background;
}

bool memoryIsShort(const WindowOptions& options, const std::vector<DrawOp>& ops, int threads) {
  const std::optional<std::size_t> left = addressSpaceLeft();
  const std::size_t formats = std::max<std::size_t>(options.pictureFormats.size(), 1);
  return left && *left / formats < roomForPictures(ops, threads);
}

void writePicture(const std::filesystem::path& path, const std::string& format,
                  const WindowOptions& options, const std::vector<DrawOp>& ops,
                  const TextGrid& grid, Rgb ground) {
  writeCarefully(path, format, options, ops, grid, ground, memoryIsShort(options, ops, 1));
}

void writePictures(std::string_view name, const WindowOptions& options, const std::vector<DrawOp>& ops,
                   const TextGrid& grid, Rgb ground) {
  const std::vector<std::string> formats = withoutRepeats(options.pictureFormats);
  if (formats.empty()) return;
  auto pathOf = [&](const std::string& format) { return options.pictureDir / (std::string(name) + "." + format); };
  const bool withPng = std::find(formats.begin(), formats.end(), "png") != formats.end();
  std::vector<std::string> vectorFormats;
  for (const std::string& format : formats) {
    if (format != "png") vectorFormats.push_back(format);
  }
  const int vectorJobs = static_cast<int>(vectorFormats.size());
  const int spareCores = availableCores() - 1 - vectorJobs;
  const int bandHelpers = withPng ? bandHelpersFor(options, ops, spareCores) : 0;
  const int jobs = 1 + vectorJobs + bandHelpers;
  // Where memory is short, the files one after another on this thread, each PNG band making
  // sure of its room first: cairo's rasteriser crashes where an allocation of its own fails.
  if (memoryIsShort(options, ops, jobs)) {
    for (const std::string& format : formats) writeCarefully(pathOf(format), format, options, ops, grid, ground, true);
    return;
  }
  // What the threads' own schedule cannot allocate is the failure of the first picture.
  writingPicture(pathOf(formats.front()), [&] {
    writeAtOnce(formats, vectorFormats, pathOf, options, ops, grid, ground, bandHelpers);
  });
}

}  // namespace korv
