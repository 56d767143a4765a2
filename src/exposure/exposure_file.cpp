// Reading an exposure's configuration: a TOML file (toml11), its text, or the same shape as JSON.
#include "exposure/exposure_file.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "exposure/emitters.h"
#include "exposure/toml_value.h"
#include "inversion/law_bounds.h"
#include "etch_model/law_table_file.h"
#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Larger configurations are taken for a wrong file.
constexpr std::size_t kLongestConfigBytes = std::size_t{1} << 20;
// The temperature must lie strictly above this, so -273.15 itself is refused.
constexpr double kAbsoluteZero = -273.15;  // [C]
constexpr double kLargestLength = 1e4;     // [cm]: a chamber, face or distance beyond 100 m is a slip of the unit

// The names carry their article so that they fit into messages such as "[1, 2] is a list, not a
// number". Whatever the tests above the last line do not catch is called a date or time.
const char* typeName(const TomlValue& v) {
  if (v.is_string()) return "a string";
  if (v.is_integer() || v.is_floating()) return "a number";
  if (v.is_boolean()) return "true or false";
  if (v.is_array()) return "a list";
  if (v.is_table()) return "a table";
  return "a date or time";
}

// Scalars appear with their value, strings in quotes; lists, tables and dates appear only by their
// kind, which keeps a message short however large the value is.
std::string shown(const TomlValue& v) {
  if (v.is_string()) return "\"" + v.as_string().str + "\"";
  if (v.is_floating() || v.is_integer() || v.is_boolean()) return toml::format(v);
  return typeName(v);
}

// Uses the stream's default of six significant digits: 5.0 gives "5" and 5.485561 gives "5.48556".
// The text goes into messages and into the name of a source given by its energy, not into
// calculations.
std::string numberShown(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// One table of the configuration: its keys taken one by one, each checked, and the keys left
// over refused. Messages: "FILE: line N: [table] key: what".
class TableReader {
 public:
  // `table` may be null, which stands for a table the configuration does not have: optional keys
  // then take their defaults and required ones fail. The reader keeps a pointer to the table and a
  // reference to `fileName`, so both must outlive it.
  TableReader(const TomlValue* table, std::string tableName, const std::string& fileName, bool lines)
      : table_(table), name_(std::move(tableName)), file_(fileName), lines_(lines) {}

  bool has(const std::string& key) const { return table_ != nullptr && table_->contains(key); }

  // The line is given only when the key is present, since a missing key has no place in the file.
  // A missing time_h in a.toml reads "a.toml: [etching] time_h: missing".
  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    std::string where = file_ + ": ";
    if (lines_ && has(key)) where += "line " + std::to_string(table_->at(key).location().line()) + ": ";
    throw RunError(where + "[" + name_ + "] " + key + ": " + what);
  }

  // Records the key even when it is absent. finish() relies on this: the recorded keys are both
  // the ones it accepts and the ones it lists as known, so every key that is valid in the current
  // case must be taken before finish() runs.
  const TomlValue* take(const std::string& key) {
    taken_.insert(key);
    return has(key) ? &table_->at(key) : nullptr;
  }

  const TomlValue& required(const std::string& key, const std::string& hint = "") {
    const TomlValue* v = take(key);
    if (v == nullptr) fail(key, "missing" + hint);
    return *v;
  }

  // TOML can write inf and nan as numbers, so they are stopped here, before any range check. Whole
  // numbers are converted, so 2 and 2.0 read alike.
  double number(const TomlValue& v, const std::string& key) const {
    if (v.is_floating()) {
      if (!std::isfinite(v.as_floating())) fail(key, shown(v) + " is not a finite number");
      return v.as_floating();
    }
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    fail(key, shown(v) + " is " + typeName(v) + ", not a number");
  }

  // Empty only when the key is absent; a present value of the wrong type throws, so a default
  // never hides a mistyped entry.
  std::optional<double> number(const std::string& key) {
    const TomlValue* v = take(key);
    if (v == nullptr) return std::nullopt;
    return number(*v, key);
  }
  double number(const std::string& key, double fallback) { return number(key).value_or(fallback); }
  double requiredNumber(const std::string& key) { return number(required(key), key); }

  // A number above `lo` (or at least `lo` when `orEqual`), below `hi` when given.
  double checked(const std::string& key, double value, double lo, bool orEqual, double hi = INFINITY) const {
    // The comparisons are negated so that NaN would fail them as well. With lo = 0, the value 0
    // passes only when `orEqual` is set.
    if (orEqual ? !(value >= lo) : !(value > lo)) {
      fail(key, numberShown(value) + " is " + (orEqual ? "below " : "not above ") + numberShown(lo));
    }
    // The upper limit itself is accepted: a yield of 1 passes with hi = 1, while 1.01 is refused.
    if (!(value <= hi)) fail(key, numberShown(value) + " is above " + numberShown(hi));
    return value;
  }

  std::optional<std::string> text(const std::string& key) {
    const TomlValue* v = take(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) fail(key, shown(*v) + " is " + typeName(*v) + ", not a string");
    return v->as_string().str;
  }

  // One of `choices`, or the key named with the choices.
  std::string choice(const std::string& key, const std::vector<std::string>& choices, const std::string& fallback) {
    const std::optional<std::string> t = text(key);
    if (!t) {
      // An empty `fallback` makes the key required. text() comes back empty only for an absent
      // key, so required() throws here and the return below is reached only with a real fallback.
      if (fallback.empty()) {
        taken_.erase(key);
        required(key, " (" + listOf(choices) + ")");
      }
      return fallback;
    }
    for (const std::string& c : choices)
      if (*t == c) return c;
    fail(key, "\"" + *t + "\" is not one of " + listOf(choices));
  }

  // Refuses every key that was not taken, naming the keys the table knows.
  void finish() const {
    // An absent table has no keys that could be unknown.
    if (table_ == nullptr) return;
    for (const auto& [key, value] : table_->as_table()) {
      // The message lists the keys taken in this run, in alphabetical order. A key that belongs to
      // another case, such as radius_cm with a half-space, is therefore refused and does not
      // appear among the known ones.
      if (taken_.count(key) == 0) fail(key, "unknown key (known: " + listOf({taken_.begin(), taken_.end()}, false) + ")");
    }
  }

  const std::string& name() const { return name_; }

 private:
  static std::string listOf(const std::vector<std::string>& items, bool quoted = true) {
    std::string list;
    for (const std::string& i : items) list += (list.empty() ? "" : ", ") + (quoted ? "\"" + i + "\"" : i);
    return list;
  }

  const TomlValue* table_;
  std::string name_;
  // A reference to the caller's string; in ConfigReader it is the member `file`, which outlives
  // each reader made there.
  const std::string& file_;
  bool lines_;
  std::set<std::string> taken_;
};

// The reading of one whole configuration.
struct ConfigReader {
  // Each section's method fills its part of `c`, and later ones read what earlier ones stored, so
  // readAll's order matters. `root` and `c` are references and must outlive the reader.
  const TomlValue& root;
  std::string file;
  bool lines;
  ExposureConfig& c;

  // A section that is absent yields a reader without a table, so [detector], [counting] and [air]
  // may be left out entirely. A key of that name that holds something other than a table is
  // refused and reported against the top level.
  TableReader table(const std::string& name) {
    if (root.contains(name) && !root.at(name).is_table()) {
      TableReader top(&root, "top level", file, lines);
      top.fail(name, "must be a table [" + name + "]");
    }
    return TableReader(root.contains(name) ? &root.at(name) : nullptr, name, file, lines);
  }

  void detector() {
    TableReader t = table("detector");
    const std::string material = t.choice("material", {"C", "M"}, "C");
    // choice() returns exactly "C" or "M", so there is a first character to take.
    c.material = material[0];
    c.faceWidth = t.checked("width_cm", t.number("width_cm", 1.0), 0, false, kLargestLength);
    c.faceHeight = t.checked("height_cm", t.number("height_cm", 1.0), 0, false, kLargestLength);
    t.finish();
  }

  void etching() {
    TableReader t = table("etching");
    c.etchTime = t.checked("time_h", t.requiredNumber("time_h"), 0, false);
    c.Vb = t.checked("bulk_etch_rate_um_per_h", t.requiredNumber("bulk_etch_rate_um_per_h"), 0, false);
    // Needs the material from detector(). Without a law key the record's default, law 1, stays.
    // The law is settled before the constants are read, because their number depends on it.
    if (c.material == 'C') {
      if (const TomlValue* law = t.take("law"); law != nullptr && law->is_string()) {
        readLawTable(t, *law);
      } else if (law != nullptr) {
        // A decimal such as 2.0 is refused here although number() would accept it, because a law
        // is an index and not a quantity.
        if (!law->is_integer()) t.fail("law", shown(*law) + " is not a whole number 1 to 5, or \"table:FILE\"");
        if (law->as_integer() < 1 || law->as_integer() > 5) t.fail("law", shown(*law) + " is not 1 to 5");
        c.law = static_cast<int>(law->as_integer());
      }
      if (const TomlValue* constants = t.take("constants")) readConstants(t, *constants);
    }
    t.finish();  // law and constants with material M are unknown keys there
  }

  // "table:FILE", FILE relative to the configuration file's folder.
  void readLawTable(TableReader& t, const TomlValue& law) {
    const std::string text = law.as_string();
    if (!namesLawTable(text)) t.fail("law", shown(law) + " is neither a law 1 to 5 nor \"table:FILE\"");
    try {
      c.lawTable = readLawTableOption("law", text, c.baseDir);
    } catch (const RunError& e) {
      // Reported again under the key, so that the message also carries the configuration's file
      // and, where known, the line.
      t.fail("law", e.what());
    }
    // The law number, the rows and the text are set together; readConstants looks at the rows to
    // tell a table from a numbered law.
    c.law = kTableLaw;
    c.lawText = text;
  }

  // Leaving the key out keeps the law's defaults, but an empty list does not: its size 0 differs
  // from the number wanted and is refused.
  void readConstants(TableReader& t, const TomlValue& v) {
    if (!v.is_array()) t.fail("constants", shown(v) + " is " + typeName(v) + ", not a list of numbers");
    for (const TomlValue& a : v.as_array()) c.constants.push_back(static_cast<float>(t.number(a, "constants")));
    const int wanted = constantCount(c.law);
    if (c.lawTable) t.fail("constants", "a law given as a table takes no constants");
    if (wanted == 0) t.fail("constants", "law " + std::to_string(c.law) + " takes no own constants");
    if (static_cast<int>(c.constants.size()) != wanted) {
      t.fail("constants", "law " + std::to_string(c.law) + " takes " + std::to_string(wanted) + " constants, not " +
                              std::to_string(c.constants.size()));
    }
    // Tested after the count, on the values already narrowed to float, which are the ones the
    // record keeps.
    if (!lawCanEtch(c.law, c.constants)) {
      t.fail("constants", "this law cannot etch a track (V never above 1, or below 1 somewhere)");
    }
  }

  void counting() {
    TableReader t = table("counting");
    c.rule = t.choice("rule", {"developed", "all"}, "developed") == "all" ? CountingRule::kAll : CountingRule::kDeveloped;
    // Refused even when the value is 0, since its mere presence asks for a track model the rule
    // does not use.
    if (t.has("min_major_axis_um") && c.rule == CountingRule::kAll) {
      t.fail("min_major_axis_um", "only with rule = \"developed\" (\"all\" uses no track model)");
    }
    c.minMajorAxis = t.checked("min_major_axis_um", t.number("min_major_axis_um", 0.0), 0, true);
    if (const TomlValue* w = t.take("energy_window_MeV")) {
      if (!w->is_array() || w->as_array().size() != 2) t.fail("energy_window_MeV", shown(*w) + " is not [low, high]");
      c.energyWindow = true;
      c.windowLow = t.checked("energy_window_MeV", t.number(w->as_array()[0], "energy_window_MeV"), 0, true);
      c.windowHigh = t.number(w->as_array()[1], "energy_window_MeV");
      // Both ends are needed and must differ: [4, 5.5] passes, [5, 5] and [5.5, 4] do not. Only
      // the low end is checked against 0, as the high end must lie above it.
      if (!(c.windowHigh > c.windowLow)) t.fail("energy_window_MeV", "the high end must be above the low end");
    }
    c.minAngle = t.checked("min_angle_deg", t.number("min_angle_deg", 0.0), 0, true, 90);
    // The range check above lets its upper limit through, so exactly 90 has to be refused
    // separately.
    if (c.minAngle == 90) t.fail("min_angle_deg", "90 leaves no direction to count");
    t.finish();
  }

  void air() {
    TableReader t = table("air");
    c.temperature = t.checked("temperature_C", t.number("temperature_C", 20.0), kAbsoluteZero, false);
    c.pressure = t.checked("pressure_kPa", t.number("pressure_kPa", 101.325), 0, false);
    t.finish();
  }

  // The kind has no default and must be given. Each branch takes only the keys of its own kind, so
  // that finish() can refuse the others.
  void geometry() {
    TableReader t = table("geometry");
    const std::string kind = t.choice("kind", {"half-space", "cylinder", "point-source"}, "");
    if (kind == "cylinder") {
      c.geometry = GeometryKind::kCylinder;
      c.radius = t.checked("radius_cm", t.requiredNumber("radius_cm"), 0, false, kLargestLength);
      c.height = t.checked("height_cm", t.requiredNumber("height_cm"), 0, false, kLargestLength);
      // The test takes the face as centred on the cylinder's axis: its corners then lie half a
      // diagonal away. The default face of 1 cm by 1 cm gives hypot(0.5, 0.5) = 0.707 cm, so a
      // radius of 0.7 is refused and 0.75 passes.
      const double corner = std::hypot(c.faceWidth / 2, c.faceHeight / 2);
      if (corner > c.radius) {
        t.fail("radius_cm", numberShown(c.radius) + " cm is smaller than the half diagonal " + numberShown(corner) +
                                " cm of the detector's face, which lies on the bottom");
      }
    } else if (kind == "point-source") {
      c.geometry = GeometryKind::kPointSource;
      c.distance = t.checked("distance_cm", t.requiredNumber("distance_cm"), 0, false, kLargestLength);
      c.foilsOnFace = t.choice("foils_on", {"source", "face"}, "source") == "face";
      // Has to follow the distance, which readFoils compares with the thickness of the stack.
      if (const TomlValue* foils = t.take("foils")) readFoils(t, *foils);
    } else {
      c.geometry = GeometryKind::kHalfSpace;
    }
    t.finish();  // keys of another kind are unknown here
  }

  // Keeps the foils in the order in which the file lists them and adds up their thickness for the
  // final check. An empty list is accepted and leaves the source without foils.
  void readFoils(TableReader& t, const TomlValue& foils) {
    if (!foils.is_array()) t.fail("foils", "must be [[geometry.foils]] tables");
    double total = 0;
    for (size_t k = 0; k < foils.as_array().size(); ++k) {
      const TomlValue& f = foils.as_array()[k];
      // Foils are counted from 1 in messages. The reader is built with a null table for an entry
      // of another type, which the next line refuses.
      TableReader ft(f.is_table() ? &f : nullptr, "geometry.foils " + std::to_string(k + 1), file, lines);
      if (!f.is_table()) t.fail("foils", "must be [[geometry.foils]] tables");
      Foil foil;
      foil.thickness = ft.checked("thickness_um", ft.requiredNumber("thickness_um"), 0, false);
      const std::optional<std::string> table = ft.text("range_table");
      // required() throws for the absent key, so `table` holds a string from here on.
      if (!table) ft.required("range_table", " (a range table file: energy [MeV], range [um])");
      if (table->empty()) ft.fail("range_table", "an empty file name");
      foil.rangeTable = *table;
      // Beside the configuration first, else among the shipped tables.
      if (foil.rangeTable.is_relative()) {
        std::error_code ignored;
        const std::filesystem::path beside = c.baseDir / foil.rangeTable;
        const std::filesystem::path shipped = c.dataDir / foil.rangeTable;
        // With neither file present the path beside the configuration is kept. The error_code form
        // of exists() does not throw; a failed look-up counts as not there. Absolute paths are
        // left as given.
        foil.rangeTable = std::filesystem::exists(beside, ignored) || !std::filesystem::exists(shipped, ignored) ? beside : shipped;
      }
      total += foil.thickness;
      ft.finish();
      c.foils.push_back(foil);
    }
    // 1e-4 turns um into cm. Foils of 6000 and 5000 um make 1.1 cm and are refused at a distance
    // of 1 cm; a stack that fills the distance exactly is refused too.
    if (total * 1e-4 >= c.distance) t.fail("foils", "the foils are thicker than the distance from the source to the face");
  }

  // Needs the geometry, since the origins allowed depend on its kind. finish() runs after source()
  // for each entry, so a key that does not suit the entry's origin, such as activity_ratio with
  // "walls", is reported as unknown.
  void sources(const std::vector<Emitter>& emitters) {
    if (!root.contains("source")) throw RunError(file + ": [[source]]: missing: at least one source is needed");
    const TomlValue& list = root.at("source");
    if (!list.is_array() || list.as_array().empty()) {
      TableReader(&root, "top level", file, lines).fail("source", "must be one or more [[source]] tables");
    }
    for (size_t k = 0; k < list.as_array().size(); ++k) {
      const TomlValue& s = list.as_array()[k];
      if (!s.is_table()) TableReader(&root, "top level", file, lines).fail("source", "must be [[source]] tables");
      TableReader t(&s, "source " + std::to_string(k + 1), file, lines);
      c.sources.push_back(source(t, emitters));
      t.finish();
    }
  }

  // The energies come either from a shipped emitter or from the entry itself, never from both. A
  // yield beside a nuclide is not taken and so ends as an unknown key.
  ExposureSource source(TableReader& t, const std::vector<Emitter>& emitters) {
    ExposureSource s;
    if (t.has("nuclide") && t.has("energy_MeV")) t.fail("energy_MeV", "give either nuclide or energy_MeV");
    if (const std::optional<std::string> nuclide = t.text("nuclide")) {
      // Collected in the same pass as the search, to be named if nothing matches.
      std::string known;
      for (const Emitter& e : emitters) {
        known += (known.empty() ? "" : ", ") + e.nuclide;
        if (e.nuclide == *nuclide) {
          s.nuclide = e.nuclide;
          s.lines = e.lines;
          s.halfLife = e.halfLife;
        }
      }
      // Empty lines mean no match, because loadEmitters refuses an emitter without any.
      if (s.lines.empty()) t.fail("nuclide", "\"" + *nuclide + "\" is not a shipped emitter (" + known + "; or give energy_MeV)");
    } else if (t.has("energy_MeV")) {
      const double energy = t.checked("energy_MeV", t.requiredNumber("energy_MeV"), 0, false);
      const double yield = t.checked("yield", t.number("yield", 1.0), 0, false, 1);
      // An energy of 5 gives the name "5 MeV". The half-life stays 0, which marks a source without
      // a nuclide.
      s.nuclide = numberShown(energy) + " MeV";
      s.lines = {{energy, yield}};
    } else {
      // Neither key is present, so this call throws.
      t.required("nuclide", " (or energy_MeV)");
    }
    s.origin = originOf(t);
    if (s.origin == Origin::kGas) {
      // Zero is allowed here and for the surface activity: such a source is listed but adds
      // nothing. A point origin takes neither key, as its activity is read in exposure().
      s.activityRatio = t.checked("activity_ratio", t.number("activity_ratio", 1.0), 0, true);
    } else if (s.origin == Origin::kWalls || s.origin == Origin::kFace) {
      s.surfaceActivity = t.checked("surface_activity_per_concentration_cm",
                                    t.requiredNumber("surface_activity_per_concentration_cm"), 0, true);
    }
    return s;
  }

  // With a point source the origin may be left out and is "point"; with the other geometries the
  // empty fallback makes it required.
  Origin originOf(TableReader& t) {
    const bool point = c.geometry == GeometryKind::kPointSource;
    const std::string origin = t.choice("origin", {"gas", "walls", "face", "point"}, point ? "point" : "");
    // True for either mismatch: a point source with another origin, or "point" with a half-space
    // or cylinder.
    if (point != (origin == "point")) {
      t.fail("origin", point ? "a point source has origin \"point\"" : "\"point\" needs kind = \"point-source\"");
    }
    if (origin == "walls" && c.geometry != GeometryKind::kCylinder) {
      t.fail("origin", "\"walls\" needs kind = \"cylinder\" (a half-space has no walls)");
    }
    return origin == "gas" ? Origin::kGas : origin == "walls" ? Origin::kWalls : origin == "face" ? Origin::kFace : Origin::kPoint;
  }

  void exposure() {
    TableReader t = table("exposure");
    // Without this check the first missing key would be reported instead of the missing table.
    if (root.contains("exposure") == false) t.fail("time_h", "missing: the table [exposure] is needed");
    // A point source is given by its activity in Bq, the other geometries by a concentration in
    // Bq/m3. The one that does not apply is never taken, so finish() refuses it. Zero is a valid
    // value for both, whereas the time must be above 0.
    if (c.geometry == GeometryKind::kPointSource) {
      c.activity = t.checked("activity_Bq", t.requiredNumber("activity_Bq"), 0, true);
    } else {
      c.concentration = t.checked("concentration_Bq_per_m3", t.requiredNumber("concentration_Bq_per_m3"), 0, true);
    }
    c.exposureTime = t.checked("time_h", t.requiredNumber("time_h"), 0, false);
    t.finish();
  }

  // Catches a misspelt table: [detectors] would otherwise go unnoticed and the detector's defaults
  // would be used in its place.
  void topLevel() {
    const std::set<std::string> known = {"detector", "etching", "counting", "air", "geometry", "source", "exposure"};
    for (const auto& [key, value] : root.as_table()) {
      if (known.count(key) == 0) {
        TableReader(&root, "top level", file, lines)
            .fail(key, "unknown table (known: detector, etching, counting, air, geometry, source, exposure)");
      }
    }
  }

  // The order is needed: etching() uses the material, geometry() the face's size from detector(),
  // and sources() and exposure() the geometry's kind. The emitters are loaded even when all
  // sources are given by energy, so their file must be readable in any case.
  void readAll(const std::filesystem::path& dataDir) {
    topLevel();
    detector();
    etching();
    counting();
    air();
    geometry();
    sources(loadEmitters(dataDir));
    exposure();
  }
};

// Both input forms meet here. `lines` is false for JSON, whose converted values have no line in a
// source text to point to.
ExposureConfig interpret(const TomlValue& root, const std::string& name, bool lines,
                         const std::filesystem::path& baseDir, const std::filesystem::path& dataDir) {
  ExposureConfig c;
  // Set before the reading starts, because law tables and foils given by relative paths are looked
  // up in these folders.
  c.baseDir = baseDir;
  c.dataDir = dataDir;
  if (!root.is_table()) throw RunError(name + ": not a table of keys");
  ConfigReader reader{root, name, lines, c};
  reader.readAll(dataDir);
  // Written from the parsed values, so a configuration that came as JSON is also kept as TOML, and
  // the comments of a TOML file are not part of it.
  c.text = toml::format(root);
  return c;
}

// toml11's message as one line: "line N: what (detail)".
std::string syntaxMessage(const toml::syntax_error& e) {
  const std::string all = e.what();
  std::string first = all.substr(0, all.find('\n'));
  if (first.rfind("[error] ", 0) == 0) first = first.substr(8);
  if (first.rfind("toml::", 0) == 0 && first.find(": ") != std::string::npos) first = first.substr(first.find(": ") + 2);
  const size_t mark = all.rfind("^--- ");
  if (mark != std::string::npos) {
    // 5 is the length of "^--- ". When the mark stands on the last line, find gives npos and the
    // resulting huge count makes substr run to the end.
    const std::string detail = all.substr(mark + 5, all.find('\n', mark) - mark - 5);
    first += " (" + detail + ")";
  }
  return "line " + std::to_string(e.location().line()) + ": " + first;
}

// Converts level by level so that the same checks serve both forms. Whole numbers stay whole,
// which the law key depends on. TOML has no null, so a JSON null is refused at whatever depth it
// occurs.
TomlValue tomlOfJson(const nlohmann::json& j, const std::string& name) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      TomlValue::table_type table;
      for (const auto& [key, value] : j.items()) table[key] = tomlOfJson(value, name);
      return TomlValue(table);
    }
    case nlohmann::json::value_t::array: {
      TomlValue::array_type array;
      for (const auto& value : j) array.push_back(tomlOfJson(value, name));
      return TomlValue(array);
    }
    case nlohmann::json::value_t::string: return TomlValue(j.get<std::string>());
    case nlohmann::json::value_t::boolean: return TomlValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return TomlValue(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return TomlValue(j.get<double>());
    default: throw RunError(name + ": a value that is not a string, number, list or table (None?)");
  }
}

}  // namespace

// The names equal the words the configuration accepts for origin. The empty string is returned
// only for a value outside the enumeration.
const char* originName(Origin origin) {
  switch (origin) {
    case Origin::kGas: return "gas";
    case Origin::kWalls: return "walls";
    case Origin::kFace: return "face";
    case Origin::kPoint: return "point";
  }
  return "";
}

ExposureConfig readExposureText(const std::string& text, const std::string& name, const std::filesystem::path& baseDir,
                                const std::filesystem::path& dataDir) {
  // Checked before parsing, so an oversized text costs no parse.
  if (text.size() > kLongestConfigBytes) throw RunError(name + ": longer than 1 MiB, not an exposure's configuration");
  std::istringstream in(text);
  TomlValue root;
  try {
    root = toml::parse<toml::discard_comments, std::map, std::vector>(in, name);
  } catch (const toml::syntax_error& e) {
    throw RunError(name + ": " + syntaxMessage(e));
  } catch (const toml::exception& e) {
    std::string first = e.what();
    throw RunError(name + ": " + first.substr(0, first.find('\n')));
  }
  return interpret(root, name, true, baseDir, dataDir);
}

ExposureConfig readExposureFile(const std::filesystem::path& file, const std::filesystem::path& dataDir) {
  const std::string text = readInputFile(file);
  // A bare file name has no parent path; "." then makes relative tables be looked up in the
  // working directory.
  return readExposureText(text, file.string(), file.has_parent_path() ? file.parent_path() : ".", dataDir);
}

// Parser errors are reported under `name`, as no file needs to exist. A valid document that is not
// an object, such as a list, passes the conversion and is refused by interpret().
ExposureConfig readExposureJson(const std::string& json, const std::string& name, const std::filesystem::path& baseDir,
                                const std::filesystem::path& dataDir) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    throw RunError(name + ": " + e.what());
  }
  return interpret(tomlOfJson(j, name), name, false, baseDir, dataDir);
}

}  // namespace korv
