// `korvandelite image`: synthetic microscope fields of view with their labels and truth.
#include "commands/image_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "commands/input_checks.h"
#include "commands/inverse_commands.h"
#include "commands/inverse_provenance.h"
#include "commands/measurement_csv.h"
#include "commands/scripted_options.h"
#include "imaging/face_layout.h"
#include "inversion/law_bounds.h"
#include "inversion/table_cache.h"
#include "io/free_format.h"
#include "model/printable_text.h"
#include "model/run_error.h"
#include "picture/grey16_png.h"

namespace korv {
namespace {

// Divides the pixel side to give the texel side for pit tracing in both kinds of field: with a
// pixel of 0.326 um, pits are traced for texels of 0.163 um.
constexpr double kTexelsPerPixel = 2;          // the appearance sampled twice as finely as the field
constexpr int kLargestSidePx = 16384;
constexpr int kMostFields = 10000;
constexpr double kMostTracksPerField = 1e6;   // mean number of a density field
constexpr int kFewestBits = 8;
constexpr int kMostBits = 16;
constexpr double kMostElectrons = 1e9;
// The columns exposureRows demands before it reads a row. Each name it reads must also stand here,
// so that a missing column is reported once for the table and not in the middle of the rows.
const char* const kTracksColumns[] = {"nuclide", "origin", "x_cm", "y_cm", "energy_MeV", "angle_deg",
                                      "azimuth_deg", "major_axis_um", "minor_axis_um", "depth_um"};

// --- reading the options -------------------------------------------------------------------

double numberOf(const std::string& option, const std::string& text) {
  // Infinity and NaN are refused together with unreadable text, so the range checks of the callers
  // compare finite numbers only.
  double value = 0;
  if (!parseFreeNumber(text, value) || !std::isfinite(value)) {
    throw RunError(option + ": \"" + printableText(text) + "\" is not a number");
  }
  return value;
}

double positiveOf(const std::string& option, const std::string& text) {
  const double value = numberOf(option, text);
  if (!(value > 0)) throw RunError(option + ": " + printableText(text) + " is not above 0");
  return value;
}

// Reads a whole decimal number from least to most, both included. The parse must use up the text:
// "12px" stops at the p and is refused, as are "12.0", a leading blank and a leading plus sign,
// which from_chars does not take. A number too large for an int comes back as an error code, not
// as a wrapped value.
int wholeOf(const std::string& option, const std::string& text, int least, int most) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    throw RunError(option + ": \"" + printableText(text) + "\" is not a whole number from " + std::to_string(least) +
                   " to " + std::to_string(most));
  }
  return value;
}

// Separate from wholeOf because a seed may use all 64 bits. Parsing into an unsigned type makes
// from_chars refuse a minus sign, so "-1" is an error and does not wrap to the largest seed.
std::uint64_t seedOf(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw RunError("--seed: \"" + printableText(text) + "\" is not a whole number from 0 to 2^64 - 1");
  }
  return value;
}

// Splits WIDTHxHEIGHT at the first x and reads both halves as positive lengths, so "428.4x" fails
// on its empty second half. The pixel side must be set before widthPx and heightPx are asked,
// since the limit is on pixels and not on um: 428.4 um in pixels of 0.326 um is about 1314 pixels.
FieldGeometry fieldOf(const ImageLine& line) {
  FieldGeometry g;
  const std::size_t x = line.fieldUm.find('x');
  if (x == std::string::npos) throw RunError("--field-um: \"" + printableText(line.fieldUm) + "\" is not WIDTHxHEIGHT");
  g.widthUm = positiveOf("--field-um", line.fieldUm.substr(0, x));
  g.heightUm = positiveOf("--field-um", line.fieldUm.substr(x + 1));
  g.pixelUm = positiveOf("--pixel-um", line.pixelUm);
  for (const int side : {g.widthPx(), g.heightPx()}) {
    if (!(side >= 1 && side <= kLargestSidePx)) {
      throw RunError("--field-um: " + line.fieldUm + " um in pixels of " + line.pixelUm + " um is not 1 to " +
                     std::to_string(kLargestSidePx) + " pixels a side");
    }
  }
  return g;
}

// The numerical aperture must lie strictly between 0 and 1, and the wavelength above 0. The
// defocus may have either sign or be 0, hence numberOf and not positiveOf.
ObjectiveSettings objectiveOf(const ImageLine& line) {
  ObjectiveSettings o;
  o.numericalAperture = positiveOf("--na", line.numericalAperture);
  if (!(o.numericalAperture < 1)) throw RunError("--na: " + line.numericalAperture + " is not below 1 (a dry objective)");
  o.wavelengthUm = positiveOf("--wavelength-um", line.wavelengthUm);
  o.defocusUm = numberOf("--defocus-um", line.defocusUm);
  return o;
}

// Ranges kept here: background fraction above 0 and up to 1, photo-electrons above 0 and up to
// kMostElectrons, read noise 0 or more. A read noise of 0 is a valid request, so it goes through
// numberOf with its own check.
CameraSettings cameraOf(const ImageLine& line) {
  CameraSettings c;
  c.backgroundFraction = positiveOf("--background-fraction", line.backgroundFraction);
  if (c.backgroundFraction > 1) throw RunError("--background-fraction: " + line.backgroundFraction + " is above 1");
  c.photoElectrons = positiveOf("--exposure-e", line.exposureElectrons);
  if (c.photoElectrons > kMostElectrons) throw RunError("--exposure-e: " + line.exposureElectrons + " is above 1e9");
  c.readNoiseElectrons = numberOf("--read-noise-e", line.readNoiseElectrons);
  if (c.readNoiseElectrons < 0) throw RunError("--read-noise-e: " + line.readNoiseElectrons + " is below 0");
  c.bitDepth = wholeOf("--bit-depth", line.bitDepth, kFewestBits, kMostBits);
  return c;
}

// Builds the etching conditions from the option texts. For an exposure the line has already been
// through withExposureEtching, so a time, rate or law that is still empty here was given neither
// as an option nor by the sidecar, and is reported as missing.
Conditions conditionsOf(const ImageLine& line, const CommandContext& context) {
  RunAnswers a;
  a.law = line.law;
  a.constants = line.constants;
  a.planes = line.planes;
  a.points = line.points;
  a.fineness = line.fineness;
  finishAnswers(a, line.detector);
  Conditions c;
  // Later comparisons, here and in requestInputs, test for the capital letter only.
  c.detector = a.detector == 'c' ? 'C' : a.detector;
  c.dataDir = context.dataDir;
  // Law, table and constants are copied for detector C alone; any other detector leaves these
  // members of the conditions as they were constructed.
  if (c.detector == 'C') {
    if (a.law.empty()) throw RunError("missing options: --law (or --detector M)");
    // A table has no law number to parse, so the fixed kTableLaw stands in for it, and lawTable
    // carries the table itself.
    c.law = a.lawTable ? kTableLaw : std::stoi(a.law);
    c.lawTable = a.lawTable;
    if (!a.constants.empty()) {
      c.constants = parseLawConstants("--constants", a.constants, c.law);
      // Checked before any tracing, so that constants which cannot give a track end in a message
      // naming the option and not in a run without pits.
      if (!lawCanEtch(c.law, c.constants)) {
        throw RunError("--constants: this law cannot etch a track (V never above 1, or below 1 somewhere)");
      }
    }
  }
  if (line.time.empty() || line.vb.empty()) throw RunError("missing options: --time and --vb");
  c.etchTime = positiveOf("--time", line.time);
  c.Vb = positiveOf("--vb", line.vb);
  c.planes = std::stoi(a.planes);
  c.points = std::stoi(a.points);
  c.fineness = std::stoi(a.fineness);
  return c;
}

// The etching an exposure was made for, from the exposure.json `expose` leaves beside its
// track list: the etching options not given take its values. Without the file, or with a
// file that does not say, the options are needed as for a density series.
ImageLine withExposureEtching(ImageLine line, std::filesystem::path& sidecarUsed) {
  // Law and constants count as one choice: if either is given as an option, neither is taken from
  // the file. Otherwise the constants of one law could be joined to the number of another.
  const bool lawGiven = !line.law.empty() || !line.constants.empty();
  // With everything given the file is not opened, and sidecarUsed stays empty, which makes
  // requestInputs leave out "etching_from".
  if (!line.time.empty() && !line.vb.empty() && lawGiven) return line;
  const std::filesystem::path sidecar = std::filesystem::path(line.tracks).parent_path() / "exposure.json";
  std::ifstream in(sidecar);
  if (!in) return line;
  // The last argument turns off exceptions: text that is not JSON gives a discarded value, which
  // the next line turns into a RunError naming the option and the file.
  const Json j = Json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw RunError("--tracks: " + sidecar.string() + ": not a JSON object");
  const Json inputs = j.value("inputs", Json::object());
  const Json etching = inputs.is_object() ? inputs.value("etching", Json::object()) : Json::object();
  if (!etching.is_object()) return line;
  // Gives a number of the etching object as option text, so that it passes through the same
  // parsing and range checks as a typed one. An absent key gives an empty text, which conditionsOf
  // later reports as a missing option; a key of the wrong type is an error at once.
  auto text = [&](const char* key) -> std::string {
    const auto found = etching.find(key);
    if (found == etching.end()) return "";
    if (!found->is_number()) throw RunError("--tracks: " + sidecar.string() + ": etching." + key + " is not a number");
    return numberText(found->get<double>());
  };
  if (line.time.empty()) line.time = text("time_h");
  if (line.vb.empty()) line.vb = text("bulk_etch_rate_um_per_h");
  if (!lawGiven) {
    const Json detector = inputs.value("detector", Json::object());
    const std::string material = detector.is_object() ? detector.value("material", std::string("C")) : "C";
    if (material == "M" && line.detector == "C") line.detector = "M";
    const auto law = etching.find("law");
    // A law held as a string is a table, and a law held as a number is one of the numbered laws;
    // only the number can be taken over from the file.
    if (law != etching.end() && law->is_string()) {
      // A table named relative to the exposure's configuration: the image is told it itself.
      throw RunError("--tracks: " + sidecar.string() + ": the exposure's law is a table (" + law->get<std::string>() +
                     "): give it as --law table:FILE");
    }
    // Detector M goes without a law number, so the file's value is not copied for it.
    if (line.detector != "M") line.law = text("law");
    const auto constants = etching.find("constants");
    if (constants != etching.end() && constants->is_array()) {
      for (const Json& a : *constants) {
        if (!a.is_number()) throw RunError("--tracks: " + sidecar.string() + ": etching.constants holds a non-number");
        // Joins the numbers with commas, the form --constants takes: an array of 1.5 and 2 becomes
        // "1.5,2".
        line.constants += (line.constants.empty() ? "" : ",") + numberText(a.get<double>());
      }
    }
  }
  // Reached only when the file was read and at least one etching option was not given; from here
  // the path is recorded as the source in images.json.
  sidecarUsed = sidecar;
  return line;
}

// Reads the single kind of track of a density field. Energy and angle go through setAnswer first
// and are then parsed from the answers, not from the raw line. The azimuth stays unset for
// "random", and that empty optional is what poissonTracks and requestInputs receive.
void readKind(ImageRequest& r, const ImageLine& line) {
  if (line.energy.empty() || line.angle.empty()) throw RunError("missing options: --energy and --angle (with --density-per-cm2)");
  r.densityPerCm2 = positiveOf("--density-per-cm2", line.density);
  RunAnswers a;
  setAnswer(a, "--energy", line.energy);
  setAnswer(a, "--angle", line.angle);
  r.energy = static_cast<float>(numberOf("--energy", a.energy));
  r.angleDeg = numberOf("--angle", a.angle);
  if (line.azimuth != "random") r.azimuthDeg = numberOf("--azimuth", line.azimuth);
}

// --- the tracks ----------------------------------------------------------------------------

struct ExposureRow {
  std::string nuclide, origin;
  double x = 0, y = 0, energy = 0, angle = 0, azimuth = 0, major = 0, minor = 0, depth = 0;
};

std::vector<ExposureRow> exposureRows(const std::string& file) {
  // The lambda lets the table be a const local although its construction sits inside a try block.
  // The catch adds the option's name to the message, as the table knows only its file.
  const auto table = [&] {
    try {
      return MeasurementTable(file);
    } catch (const RunError& e) {
      throw RunError(std::string("--tracks: ") + e.what());
    }
  }();
  std::vector<std::string> columns(std::begin(kTracksColumns), std::end(kTracksColumns));
  table.require(columns);
  std::vector<ExposureRow> rows(table.rows());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ExposureRow& r = rows[k];
    // Nuclide and origin are free text from the file and end up in the truth CSV, so they are made
    // printable on the way in.
    r.nuclide = printableText(table.text(k, "nuclide"));
    r.origin = printableText(table.text(k, "origin"));
    r.x = *table.number(k, "x_cm", true, false);
    r.y = *table.number(k, "y_cm", true, false);
    r.energy = *table.number(k, "energy_MeV", true, true);
    r.angle = *table.number(k, "angle_deg", true, true);
    // Exactly 90, a track perpendicular to the surface, is accepted.
    if (r.angle > 90) throw RunError(table.where(k, "angle_deg") + ": above 90");
    r.azimuth = *table.number(k, "azimuth_deg", true, false);
    r.major = *table.number(k, "major_axis_um", true, false);
    r.minor = *table.number(k, "minor_axis_um", true, false);
    r.depth = *table.number(k, "depth_um", true, false);
  }
  return rows;
}

// A row whose major or minor axis is 0 or less has no opening. Such rows are counted as not drawn,
// and they must not reach exposureTracks' stretch factors, where a zero axis would flatten the pit
// to a line.
bool drawable(const ExposureRow& r) { return r.major > 0 && r.minor > 0; }

// The arrival points of the drawable rows, as the image shows the face (the detector's y
// upwards, the image's downwards) [um].
std::vector<FaceTrack> arrivals(const std::vector<ExposureRow>& rows) {
  std::vector<FaceTrack> points;
  for (const ExposureRow& r : rows) {
    if (!drawable(r)) continue;
    FaceTrack t;
    t.x = r.x * kUmPerCm;
    t.y = -r.y * kUmPerCm;
    points.push_back(t);
  }
  return points;
}

// Tests the point against each area widened by margin on all four sides, edges included. Without
// areas the answer is false.
bool nearAny(const std::vector<Rectangle>& areas, double x, double y, double margin) {
  return std::any_of(areas.begin(), areas.end(), [&](const Rectangle& a) {
    return x >= a.left - margin && x <= a.right + margin && y >= a.top - margin && y <= a.bottom + margin;
  });
}

// The tracks whose pits can reach the fields: an opening's middle lies less than its major
// axis from the arrival point, and the pit and the blur reach less than another major axis
// and the blur around it. Only their pits are traced.
std::vector<FaceTrack> exposureTracks(const ImageRequest& request, const std::vector<ExposureRow>& rows,
                                      const std::vector<Rectangle>& areas, PitTable& pits, ImageSet& set) {
  // Taken over all rows, not just the near ones, because the margin has to be known before near
  // can be decided. A larger value only lets more pits be traced.
  double longest = 0;
  for (const ExposureRow& r : rows) longest = std::max(longest, r.major);
  const FieldGeometry& g = request.settings.field;
  // With a longest axis of 12 um, a blur radius of 3 pixels and a pixel of 0.326 um the margin is
  // 24 + 4 x 0.326 = 25.304 um. The extra pixel covers the rounding at the field's edge.
  const double margin = 2 * longest + (blurRadiusPx(request.settings.objective, g.pixelUm) + 1) * g.pixelUm;
  // Points into rows, which the caller owns and which does not change during this call.
  std::vector<const ExposureRow*> near;
  for (const ExposureRow& r : rows) {
    if (!drawable(r)) {
      // tracksNotDrawn counts undrawable rows anywhere in the file, and below also near tracks
      // whose pit does not develop. A drawable row out of reach of the fields is in neither group
      // and is not counted.
      ++set.tracksNotDrawn;
    } else if (nearAny(areas, r.x * kUmPerCm, -r.y * kUmPerCm, margin)) {
      near.push_back(&r);
    }
  }
  std::vector<PitKey> keys;
  for (const ExposureRow* r : near) keys.push_back(pits.keyOf(r->energy, r->angle));
  // Tracing is done for all keys in one call, where the thread count applies, and must come before
  // the at() calls below. Rows with the same key share one pit.
  pits.trace(keys, request.settings.threads);
  set.pitsTraced = pits.size();
  std::vector<FaceTrack> tracks;
  for (const ExposureRow* r : near) {
    const Pit* pit = &pits.at(pits.keyOf(r->energy, r->angle));
    // An undeveloped pit has no opening to scale, so this test must stay ahead of the divisions by
    // its axes.
    if (!pit->developed) {
      ++set.tracksNotDrawn;
      continue;
    }
    FaceTrack t;
    t.pit = pit;
    t.azimuthDeg = r->azimuth;
    // The pit was traced for its key and not for this exact row, so it is stretched until its
    // opening has the axes listed in the file: a row of 10.5 um on a pit of 10 um gives 1.05.
    t.stretchMajor = r->major / pit->majorAxis;
    t.stretchMinor = r->minor / pit->minorAxis;
    t.majorAxis = r->major;
    t.minorAxis = r->minor;
    t.depth = r->depth;
    t.energy = r->energy;
    t.angleDeg = r->angle;
    t.nuclide = r->nuclide;
    t.origin = r->origin;
    // The row gives the arrival point, while a FaceTrack is placed by the middle of its opening.
    // The pit, azimuth and stretch must be set before this call, and x and y before placeOpening,
    // since the opening is later compared with field areas in face coordinates.
    const Point2 middle = openingMiddle(t, r->x * kUmPerCm, -r->y * kUmPerCm);
    t.x = middle.x;
    t.y = middle.y;
    placeOpening(t);
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// --- the truth ----------------------------------------------------------------------------

// The shortest text that reads back as the value; a value of single precision (the axes of
// the program's own runs) as the text of that float, as `run` shows it.
std::string shortestText(double value) {
  char text[32];
  const auto single = static_cast<float>(value);
  const auto [end, ec] = static_cast<double>(single) == value ? std::to_chars(text, text + sizeof text, single)
                                                              : std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "";
}

// Plain decimal notation, whatever the locale. A number too long for the buffer gives an empty
// text and not a cut one.
std::string fixedText(double value, int decimals) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(text, end) : "";
}

// Quotes a field only if it holds a comma or a quote, and doubles the quotes inside: a"b becomes
// "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// Brings an azimuth into one turn. fmod keeps the sign of its argument, hence the correction: 725
// gives 5, and -30 stays -30 and becomes 330.
double turned(double azimuthDeg) {
  const double a = std::fmod(azimuthDeg, 360.0);
  return a < 0 ? a + 360 : a;
}

// Makes one finished field from a track list that may be shared with other fields. The overlap
// graph must have been built from this same list, because both the view and the graph refer to
// tracks by their index in it.
MadeField makeField(std::shared_ptr<const std::vector<FaceTrack>> tracks, const Rectangle& area,
                    const OverlapGraph& overlaps, const ImagingSettings& settings, std::uint32_t index) {
  MadeField made;
  // The field shares ownership of the list, so the indices in view.listed stay usable as long as
  // the field lives. The parameter is empty after the move, so made.tracks is used from here on.
  made.tracks = std::move(tracks);
  const double marginUm = blurRadiusPx(settings.objective, settings.field.pixelUm) * settings.field.pixelUm;
  // The view reaches past the area by the blur radius and one pixel, so that tracks just outside
  // can still darken the pixels at the edge.
  made.view = fieldView(*made.tracks, area, marginUm + settings.field.pixelUm);
  made.image = renderField(*made.tracks, made.view, settings, index);
  made.truthCsv = truthCsv(*made.tracks, made.view, overlaps);
  return made;
}

void makeDensityFields(const ImageRequest& r, ImageSet& set) {
  const double umPerTexel = r.settings.field.pixelUm / kTexelsPerPixel;
  auto pit = std::make_shared<Pit>(tracePit(r.conditions, r.energy, r.angleDeg, umPerTexel));
  if (!pit->developed) {
    throw RunError("--energy, --angle: no track develops for this particle under these etching conditions");
  }
  // A FaceTrack holds a plain pointer to its pit, so the set takes shared ownership of the pit and
  // keeps it alive as long as the fields.
  set.pit = pit;
  set.pitsTraced = 1;
  const FieldGeometry& g = r.settings.field;
  const Rectangle area{0, 0, g.widthUm, g.heightUm};
  // Tracks are also drawn in a frame of this width around the field, because a pit arriving
  // outside may reach in. Without the frame the field would have too few tracks near its edges.
  const double grow = pit->reach + blurRadiusPx(r.settings.objective, g.pixelUm) * g.pixelUm + g.pixelUm;
  // Mean number of tracks on field and frame together. For 1e5 tracks per cm2, a field of 428.4 x
  // 313.6 um and grow = 10 um: 448.4 x 333.6 um is about 149586 um2, which gives about 150 tracks.
  const double mean = r.densityPerCm2 * (g.widthUm + 2 * grow) * (g.heightUm + 2 * grow) / kUm2PerCm2;
  // Checked on the mean before any drawing, so that a mistyped density fails at once and does not
  // fill the memory.
  if (mean > kMostTracksPerField) {
    throw RunError("--density-per-cm2: " + shortestText(r.densityPerCm2) + " puts " + fixedText(mean, 0) +
                   " tracks on a field, more than 1000000");
  }
  // Each field has its own draw of tracks and its own overlap graph. The field number goes with
  // the seed into the draw and into the rendering, which tells the fields of one request apart.
  for (int k = 0; k < r.fieldCount; ++k) {
    const auto index = static_cast<std::uint32_t>(k);
    auto tracks = std::make_shared<const std::vector<FaceTrack>>(
        poissonTracks(*pit, r.densityPerCm2, r.azimuthDeg, area, grow, r.energy, r.angleDeg, r.settings.seed, index));
    set.fields.push_back(makeField(tracks, area, overlapGraph(*tracks), r.settings, index));
  }
}

// The order matters: the arrival points decide the areas, and the areas decide which pits are
// traced. All fields then share one track list and one overlap graph, so a track near two fields
// is the same entry in both.
void makeExposureFields(const ImageRequest& r, ImageSet& set) {
  const std::vector<ExposureRow> rows = exposureRows(r.tracksFile);
  const std::vector<FaceTrack> arrived = arrivals(rows);
  if (arrived.empty()) {
    throw RunError("--tracks: " + r.tracksFile + ": no track with an opening to draw (" + std::to_string(rows.size()) +
                   " without)");
  }
  const std::vector<Rectangle> areas = exposureFields(arrived, r.settings.field, r.fieldCount);
  auto pits = std::make_shared<PitTable>(r.conditions, r.grid, r.settings.field.pixelUm / kTexelsPerPixel);
  auto tracks = std::make_shared<const std::vector<FaceTrack>>(exposureTracks(r, rows, areas, *pits, set));
  // The tracks point into this table, so it has to live as long as the set.
  set.pits = pits;
  const OverlapGraph overlaps = overlapGraph(*tracks);
  for (std::size_t k = 0; k < areas.size(); ++k) {
    set.fields.push_back(makeField(tracks, areas[k], overlaps, r.settings, static_cast<std::uint32_t>(k)));
  }
}

// --- the files -----------------------------------------------------------------------------

std::string fieldName(std::size_t k, const std::string& suffix) {
  std::string number = std::to_string(k);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return "field_" + number + suffix;
}

// Records the request as it was understood, after defaults and the sidecar were applied, and not
// the option texts. Constants are left out if none were given.
Json requestInputs(const ImageRequest& r) {
  Json in;
  if (r.fromExposure) {
    in["tracks"] = r.tracksFile;
    if (!r.etchingFrom.empty()) in["etching_from"] = r.etchingFrom.string();
    in["energy_step_MeV"] = r.grid.energyStepMeV;
    in["angle_step_deg"] = r.grid.angleStepDeg;
  } else {
    in["density_per_cm2"] = r.densityPerCm2;
    // The energy is a float; shortest keeps its widened digits out of the JSON, as it does for the
    // constants below.
    in["energy_MeV"] = shortest(r.energy);
    in["angle_deg"] = r.angleDeg;
    // Both branches are wrapped as Json because the conditional needs one common type for a number
    // and a string.
    in["azimuth_deg"] = r.azimuthDeg ? Json(*r.azimuthDeg) : Json("random");
  }
  const Conditions& c = r.conditions;
  in["detector"] = std::string(1, c.detector);
  if (c.detector == 'C') in["law"] = c.lawTable ? Json("table:" + c.lawTable->source) : Json(c.law);
  if (!c.constants.empty()) {
    Json list = Json::array();
    for (const float a : c.constants) list.push_back(shortest(a));
    in["constants"] = list;
  }
  in["time_h"] = c.etchTime;
  in["bulk_etch_rate_um_per_h"] = c.Vb;
  in["planes"] = c.planes;
  in["points"] = c.points;
  in["fineness"] = c.fineness;
  // The number asked for; the "fields" list that imagesJson adds at the top level describes the
  // fields actually made.
  in["fields"] = r.fieldCount;
  return in;
}

Json imagesJson(const ImageSet& set, const ImageRequest& r, const CommandContext& context) {
  Json j = inverseProvenance(context, requestInputs(r), rangeTableFile(r.conditions), r.conditions.lawTable);
  const ImagingSettings& s = r.settings;
  j["pixel_um"] = s.field.pixelUm;
  j["field_um"] = Json::array({s.field.widthUm, s.field.heightUm});
  j["field_px"] = Json::array({s.field.widthPx(), s.field.heightPx()});
  j["optics"] = {{"numerical_aperture", s.objective.numericalAperture},
                 {"wavelength_um", s.objective.wavelengthUm},
                 {"defocus_um", s.objective.defocusUm},
                 {"blur", "gaussian: 0.21 wavelength / NA, with half the defocus blur circle in quadrature"},
                 {"blur_sigma_um", blurSigmaUm(s.objective)}};
  j["camera"] = {{"background_fraction", s.camera.backgroundFraction},
                 {"exposure_e", s.camera.photoElectrons},
                 {"read_noise_e", s.camera.readNoiseElectrons},
                 {"bit_depth", s.camera.bitDepth},
                 {"samples", "the bit depth's values shifted to the top of 16 bits (sBIT)"}};
  j["seed"] = s.seed;
  j["pits_traced"] = set.pitsTraced;
  // A density field has no list of rows that could go undrawn, so the entry is written for
  // exposures alone.
  if (r.fromExposure) j["tracks_not_drawn"] = set.tracksNotDrawn;
  Json fields = Json::array();
  for (std::size_t k = 0; k < set.fields.size(); ++k) {
    const MadeField& f = set.fields[k];
    // The suffixes must stay the same as in writeImages, which saves the files under these names.
    fields.push_back({{"image", fieldName(k, ".png")},
                      {"labels", fieldName(k, "_labels.png")},
                      {"truth", fieldName(k, ".csv")},
                      {"left_um", f.view.area.left},
                      {"top_um", f.view.area.top},
                      {"tracks", f.view.listed.size()}});
  }
  j["fields"] = fields;
  return j;
}

void writeImages(const ImageSet& set, const ImageRequest& r, const CommandContext& context) {
  std::error_code error;
  std::filesystem::create_directories(r.out, error);
  // create_directories reports no error for a folder that already exists. The second test makes
  // sure that the path really is a folder.
  if (error || !std::filesystem::is_directory(r.out)) throw RunError("--out: " + r.out + ": the folder cannot be made");
  const std::filesystem::path dir(r.out);
  for (std::size_t k = 0; k < set.fields.size(); ++k) {
    const MadeField& f = set.fields[k];
    saveGrey16Png(dir / fieldName(k, ".png"), f.image.width, f.image.height, f.image.grey, r.settings.camera.bitDepth);
    // Saved without the camera's bit depth: labels are track ids, not grey samples, and must come
    // back unchanged.
    saveGrey16Png(dir / fieldName(k, "_labels.png"), f.image.width, f.image.height, f.image.labels);
    writeThroughTemporary((dir / fieldName(k, ".csv")).string(), f.truthCsv);
  }
  writeThroughTemporary((dir / "annotations.json").string(), cocoAnnotations(set, r).dump() + "\n");
  // The sidecar last: a folder with images.json is complete.
  writeThroughTemporary((dir / "images.json").string(), imagesJson(set, r, context).dump(2) + "\n");
}

int imageCommand(const ImageLine& line, const CommandContext& context) {
  const ImageRequest request = imageRequest(line, context, true);
  const ImageSet set = makeImages(request);
  writeImages(set, request, context);
  long long listed = 0;
  // Counts entries per field, so a track listed in two fields adds two.
  for (const MadeField& f : set.fields) listed += static_cast<long long>(f.view.listed.size());
  std::cout << set.fields.size() << " fields, " << listed << " tracks listed, " << set.pitsTraced
            << " pits traced: " << request.out << "\n";
  return 0;
}

// Binds each option to a text member of line, which must therefore outlive the parsing. Texts are
// stored unchecked; imageRequest checks them, for the command and for imagesOf alike. The defaults
// named in the help are words only: the values come from ImageLine's members, and the two must be
// changed together.
void addImageOptions(CLI::App& command, ImageLine& line) {
  command.add_option("--tracks", line.tracks, "an exposure's tracks.csv")->option_text("FILE");
  command.add_option("--density-per-cm2", line.density, "a Poisson field of one kind of track, tracks per cm2")
      ->option_text("D");
  command.add_option("--energy", line.energy, "with --density-per-cm2: the energy [MeV]")->option_text("MeV");
  command.add_option("--angle", line.angle, "with --density-per-cm2: the angle from the surface [deg], (0, 90]")
      ->option_text("DEG");
  command.add_option("--azimuth", line.azimuth, "with --density-per-cm2: random (default) or degrees")
      ->option_text("random|DEG");
  command.add_option("--detector", line.detector, "C: CR-39 (default), M: the second material (law M, no --law)")
      ->option_text("C|M");
  command.add_option("--law", line.law, "the CR-39 etch-rate law, or table:FILE (a CSV residual_range_um,V)")
      ->option_text("1..5|table:FILE");
  command.add_option("--constants", line.constants, "own constants of law 1 (A1,...,A5) or law 2 (A1,...,A4)")
      ->option_text("A1,A2,...");
  command.add_option("--time", line.time, "etching time [h]")->option_text("H");
  command.add_option("--vb", line.vb, "bulk etch rate [um/h]")->option_text("UM_PER_H");
  command.add_option("--planes", line.planes, "horizontal planes of each traced pit (default 20)")->option_text("N");
  command.add_option("--points", line.points, "points per plane of each traced pit (default 16)")->option_text("N");
  command.add_option("--fineness", line.fineness, "profile: 1 very fine, 2 medium, 3 coarse (default)")
      ->option_text("1|2|3");
  command.add_option("--field-um", line.fieldUm, "field of view on the face [um] (default 428.4x313.6)")
      ->option_text("WxH");
  command.add_option("--pixel-um", line.pixelUm, "pixel side on the face [um] (default 0.326)")->option_text("UM");
  command.add_option("--fields", line.fields, "fields of view (default 1)")->option_text("N");
  command.add_option("--seed", line.seed, "seed of the random draws (default 1)")->option_text("S");
  command.add_option("--na", line.numericalAperture, "numerical aperture of the objective (default 0.4)")
      ->option_text("NA");
  command.add_option("--wavelength-um", line.wavelengthUm, "wavelength of the light [um] (default 0.55)")
      ->option_text("UM");
  command.add_option("--defocus-um", line.defocusUm, "focal plane from the etched face [um] (default 0)")
      ->option_text("UM");
  command.add_option("--background-fraction", line.backgroundFraction,
                     "grey of the bare face, of the full scale (default 0.75)")
      ->option_text("F");
  command.add_option("--exposure-e", line.exposureElectrons,
                     "photo-electrons per pixel at the background (default 10000)")
      ->option_text("E");
  command.add_option("--read-noise-e", line.readNoiseElectrons, "read noise [e-] (default 5)")->option_text("E");
  command.add_option("--bit-depth", line.bitDepth, "bits of the camera, 8 to 16 (default 12)")->option_text("BITS");
  command.add_option("--energy-step-mev", line.energyStep, "with --tracks: energy step of the traced pits (default 0.25)")
      ->option_text("MeV");
  command.add_option("--angle-step-deg", line.angleStep, "with --tracks: angle step of the traced pits (default 2.5)")
      ->option_text("DEG");
  command.add_option("--threads", line.threads, "threads (default 0: all cores)")->option_text("N");
  command.add_option("--out", line.out, "folder of the images, made when missing")->option_text("DIR");
}

}  // namespace

// Turns the option texts into a checked request or throws a RunError, before any tracing or
// drawing. With needsOut false an empty output folder is accepted, and imagesOf then writes
// nothing.
ImageRequest imageRequest(const ImageLine& line, const CommandContext& context, bool needsOut) {
  ImageRequest r;
  // Equal emptiness means that both were given or neither was; each is an error, with one message
  // for the two cases.
  if (line.tracks.empty() == line.density.empty()) throw RunError("--tracks or --density-per-cm2: give one of them");
  r.fromExposure = !line.tracks.empty();
  if (r.fromExposure) {
    for (const auto& [option, text] : {std::pair{"--energy", &line.energy}, {"--angle", &line.angle}}) {
      if (!text->empty()) throw RunError(std::string(option) + ": only with --density-per-cm2 (the exposure gives it)");
    }
    // The azimuth has the default text "random", so unlike energy and angle it cannot be tested
    // for being empty. Any other text counts as given.
    if (line.azimuth != "random") throw RunError("--azimuth: only with --density-per-cm2 (the exposure gives it)");
    r.tracksFile = line.tracks;
    r.grid.energyStepMeV = positiveOf("--energy-step-mev", line.energyStep);
    r.grid.angleStepDeg = positiveOf("--angle-step-deg", line.angleStep);
  } else {
    readKind(r, line);
  }
  // The completed line is a copy used for the conditions alone; the field, optics and camera
  // settings below come from the options as given. The call also fills r.etchingFrom when the file
  // was used.
  r.conditions = conditionsOf(r.fromExposure ? withExposureEtching(line, r.etchingFrom) : line, context);
  r.settings.field = fieldOf(line);
  r.settings.objective = objectiveOf(line);
  r.settings.camera = cameraOf(line);
  r.settings.seed = seedOf(line.seed);
  r.settings.threads = wholeOf("--threads", line.threads, 0, 4096);
  r.fieldCount = wholeOf("--fields", line.fields, 1, kMostFields);
  if (needsOut && line.out.empty()) throw RunError("missing options: --out");
  r.out = line.out;
  return r;
}

// Works in memory and writes no files. The returned set owns the pits its tracks point to, through
// shared pointers, so moving the set leaves those pointers valid.
ImageSet makeImages(const ImageRequest& request) {
  ImageSet set;
  if (request.fromExposure) {
    makeExposureFields(request, set);
  } else {
    makeDensityFields(request, set);
  }
  return set;
}

// The same path as the command, but from a list of arguments and with the fields returned to the
// caller. Files are written only if --out is among the arguments.
ImageSet imagesOf(const std::vector<std::string>& args, const CommandContext& context) {
  CLI::App command;
  refuseRepeats(command);
  ImageLine line;
  addImageOptions(command, line);
  parseOptions(command, args);
  const ImageRequest request = imageRequest(line, context, false);
  ImageSet set = makeImages(request);
  if (!request.out.empty()) writeImages(set, request, context);
  return set;
}

// Writes one line per listed track, in the order of view.listed. Positions are measured from the
// field's top left corner, and ids start at 1, the same numbering cocoAnnotations uses for the
// label image and "track_id".
std::string truthCsv(const std::vector<FaceTrack>& tracks, const FieldView& view, const OverlapGraph& overlaps) {
  std::string csv =
      "id,x_um,y_um,azimuth_deg,major_axis_um,minor_axis_um,depth_um,energy_MeV,angle_deg,nuclide,origin,"
      "touches_border,overlaps,cluster\n";
  std::map<int, int> idOf;  // track index -> id
  for (std::size_t k = 0; k < view.listed.size(); ++k) idOf[view.listed[k]] = static_cast<int>(k) + 1;
  std::map<int, int> clusterNumber;  // cluster root -> its number in this field
  for (std::size_t k = 0; k < view.listed.size(); ++k) {
    const int i = view.listed[k];
    const FaceTrack& t = tracks[static_cast<std::size_t>(i)];
    std::string partners;
    for (const int j : overlaps.partners[static_cast<std::size_t>(i)]) {
      const auto found = idOf.find(j);
      // Partners that are not listed in this field have no id here and are left out. The rest are
      // joined with semicolons, so that the list stays one CSV field.
      if (found != idOf.end()) partners += (partners.empty() ? "" : ";") + std::to_string(found->second);
    }
    const int root = overlaps.cluster[static_cast<std::size_t>(i)];
    // Numbers the clusters from 1 in order of first appearance: roots 7, 7, 3 give 1, 1, 2.
    // emplace leaves an existing entry alone, so a root seen again keeps its number. Two listed
    // tracks can share a cluster without being partners, as they may be linked through a third
    // track outside the field.
    const int cluster = clusterNumber.emplace(root, static_cast<int>(clusterNumber.size()) + 1).first->second;
    // True as soon as part of the opening lies outside the field's area.
    const bool border = !liesWithin(t.opening, view.area);
    csv += std::to_string(k + 1) + "," + fixedText(t.x - view.area.left, 4) + "," + fixedText(t.y - view.area.top, 4) +
           "," + fixedText(turned(t.azimuthDeg), 4) + "," + shortestText(t.majorAxis) + "," +
           shortestText(t.minorAxis) + "," + shortestText(t.depth) + "," + shortestText(t.energy) + "," +
           shortestText(t.angleDeg) + "," + csvField(t.nuclide) + "," + csvField(t.origin) + "," +
           (border ? "1" : "0") + "," + partners + "," + std::to_string(cluster) + "\n";
  }
  return csv;
}

// Describes the fields in COCO form, with outlines and boxes in pixels of each image. Image ids
// start at 1 and follow the field order; annotation ids run on across all images.
Json cocoAnnotations(const ImageSet& set, const ImageRequest& r) {
  const FieldGeometry& g = r.settings.field;
  Json images = Json::array();
  Json annotations = Json::array();
  long long annotationId = 0;
  for (std::size_t k = 0; k < set.fields.size(); ++k) {
    const MadeField& f = set.fields[k];
    const auto imageId = static_cast<long long>(k) + 1;
    images.push_back({{"id", imageId}, {"file_name", fieldName(k, ".png")}, {"width", f.image.width},
                      {"height", f.image.height}});
    // Pixel count per track id, with slot 0 for pixels without a track. It needs labels no larger
    // than the number of listed tracks.
    std::vector<long long> area(f.view.listed.size() + 1, 0);
    for (const std::uint16_t id : f.image.labels) ++area[id];
    const Rectangle field{0, 0, static_cast<double>(f.image.width), static_cast<double>(f.image.height)};
    for (std::size_t n = 0; n < f.view.listed.size(); ++n) {
      const FaceTrack& t = (*f.tracks)[static_cast<std::size_t>(f.view.listed[n])];
      Polygon inPixels;
      // From face coordinates in um to pixels of this image: with the area's left edge at 100 um
      // and a pixel of 0.326 um, x = 103.26 um becomes 10.
      for (const Point2& p : t.opening) inPixels.push_back({(p.x - f.view.area.left) / g.pixelUm, (p.y - f.view.area.top) / g.pixelUm});
      const Polygon clipped = clipToRectangle(inPixels, field);
      // Fewer than three corners enclose no area, so the track gets no annotation. The annotation
      // id is not used up, but the track id is: if track 2 of 3 drops out here, annotations 1 and
      // 2 carry track ids 1 and 3.
      if (clipped.size() < 3) continue;
      Json outline = Json::array();
      for (const Point2& p : clipped) {
        // Corners go into one flat list x1, y1, x2, y2 and so on, as COCO polygons are stored,
        // rounded to hundredths of a pixel: 12.3456 becomes 12.35.
        outline.push_back(std::round(p.x * 100) / 100);
        outline.push_back(std::round(p.y * 100) / 100);
      }
      const Rectangle box = boundsOf(clipped);
      annotations.push_back({{"id", ++annotationId},
                             {"image_id", imageId},
                             {"category_id", 1},
                             {"track_id", n + 1},
                             {"segmentation", Json::array({outline})},
                             {"area", area[n + 1]},
                             {"bbox", Json::array({std::round(box.left * 100) / 100, std::round(box.top * 100) / 100,
                                                   std::round((box.right - box.left) * 100) / 100,
                                                   std::round((box.bottom - box.top) * 100) / 100})},
                             {"iscrowd", 0}});
    }
  }
  Json coco;
  coco["info"] = {{"description", "synthetic fields of view of an etched track detector"},
                  {"version", programJson().value("version", "")}};
  coco["images"] = images;
  coco["annotations"] = annotations;
  coco["categories"] = Json::array({{{"id", 1}, {"name", "track"}, {"supercategory", "track"}}});
  return coco;
}

CommandAction registerImage(CLI::App& command) {
  // The options write into this object when the command line is parsed, after this function has
  // returned. The returned action holds a shared pointer to it, which keeps it alive until the
  // command runs.
  auto line = std::make_shared<ImageLine>();
  addImageOptions(command, *line);
  command.footer(
      "Fields of view of an etched face as a microscope camera shows them: DIR/field_NNN.png (16-bit grey),\n"
      "field_NNN_labels.png (16-bit track ids), field_NNN.csv (the truth), annotations.json (COCO) and\n"
      "images.json. Give --tracks (an exposure) or --density-per-cm2 with --energy and --angle, and\n"
      "the etching: --time, --vb and --law (or --detector M).");
  return [line](const CommandContext& context) { return imageCommand(*line, context); };
}

}  // namespace korv
