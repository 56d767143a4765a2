// The answers of the dialogue given as command-line options (korvandelite run / sweep).
#include "commands/scripted_options.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "etch_model/law_table_file.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Turns the option texts of a run into a RunAnswers: each value is checked when it is set, but
// kept as text rather than as a number. setAnswer handles one option at a time, while
// missingAnswers and checkAnswers judge the answers together, because whether a law is needed
// depends on the detector. Defaults have to be applied before checkAnswers, which otherwise counts
// the empty answers as missing. With an input file the detector comes from that file, which is
// opened again at each look.
bool isInteger(const std::string& text) {
  size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // A lone sign fails because no digit follows it. Nine digits at most, so 999999999 still fits a
  // 32-bit int and the later std::stol and std::stoi cannot overflow.
  return text.size() > start && text.size() - start <= 9 &&
         std::all_of(text.begin() + start, text.end(), [](unsigned char c) { return std::isdigit(c); });
}

void requireNumber(const std::string& option, const std::string& text) {
  double value = 0;
  if (!parseFreeNumber(text, value)) throw RunError(option + ": \"" + text + "\" is not a number");
}

void requireInteger(const std::string& option, const std::string& text) {
  if (!isInteger(text)) throw RunError(option + ": \"" + text + "\" is not a whole number");
}

// The detector letter an INPUT.DAT names, read the way the dialogue reads it.
char detectorOfFile(const std::string& path) {
  std::optional<InputFile> in = InputFile::ifPresent(path);
  if (!in) throw RunError("--input: the parameter file " + path + " cannot be opened");
  char detector = ' ';
  FreeFormatReader reader(in->stream(), path);
  // Only the first field is asked for here; the energy, time, rate and angle are read when
  // trackRequestOf goes through the whole file.
  reader.read({field(detector, "detector")});
  return detector;
}

bool isCr39(char detector) { return detector == 'C' || detector == 'c'; }

// The input file wins over --detector, as it does in trackRequestOf.
char detectorOf(const RunAnswers& a) { return a.inputFile.empty() ? a.detector : detectorOfFile(a.inputFile); }

}  // namespace

// Each branch checks before it assigns, so a refused value leaves the earlier answer in place;
// setting an option again replaces it.
void setAnswer(RunAnswers& a, const std::string& option, const std::string& value) {
  if (option == "--detector") {
    if (value != "C" && value != "c" && value != "M") throw RunError("--detector: \"" + value + "\" is neither C nor M");
    a.detector = value[0];
  } else if (option == "--law" && namesLawTable(value)) {
    a.lawTable = readLawTableOption(option, value);
    a.law = value;
  } else if (option == "--law") {
    requireInteger(option, value);
    // The length test refuses "+1" and "01", which pass as whole numbers.
    if (value.size() != 1 || value[0] < '1' || value[0] > '5') throw RunError("--law: unknown law \"" + value + "\" (laws 1 to 5, or table:FILE)");
    a.law = value;
    // Drops the rows of a table named by an earlier --law.
    a.lawTable = nullptr;
  } else if (option == "--constants") {
    // Commas separate, so "1,5" is the two constants 1 and 5. The number of constants is not
    // checked here.
    std::string blanks = value;
    std::replace(blanks.begin(), blanks.end(), ',', ' ');
    std::istringstream words(blanks);
    for (std::string word; words >> word;) requireNumber(option, word);
    a.constants = blanks;
  } else if (option == "--energy" || option == "--time" || option == "--vb" || option == "--angle") {
    requireNumber(option, value);
    (option == "--energy" ? a.energy : option == "--time" ? a.etchTime : option == "--vb" ? a.bulkRate : a.angle) = value;
  } else if (option == "--planes" || option == "--points") {
    requireInteger(option, value);
    // Negative counts such as "-3" pass the whole-number test and are refused here.
    if (std::stol(value) < 2) throw RunError(option + ": at least 2, not " + value);
    (option == "--planes" ? a.planes : a.points) = value;
  } else if (option == "--fineness") {
    if (value != "1" && value != "2" && value != "3") throw RunError("--fineness: \"" + value + "\" is not 1, 2 or 3");
    a.fineness = value;
  } else if (option == "--input") {
    a.inputFile = value;
  } else {
    throw RunError("unknown option " + option);
  }
}

std::vector<std::string> parsePictureFormats(const std::string& text) {
  if (text == "none") return {};
  std::vector<std::string> formats;
  std::istringstream items(text);
  // An empty item between commas is refused, as in "png,,svg", but a trailing comma yields no
  // item, so "png," is just png. Empty text gives no items and reaches the last check.
  for (std::string item; std::getline(items, item, ',');) {
    if (item != "png" && item != "svg" && item != "pdf") {
      throw RunError("--pictures: \"" + item + "\" is not png, svg, pdf or none");
    }
    if (std::find(formats.begin(), formats.end(), item) == formats.end()) formats.push_back(item);
  }
  if (formats.empty()) throw RunError("--pictures: no format given");
  return formats;
}

std::vector<std::string> missingAnswers(const RunAnswers& a, const std::vector<std::string>& sweptNames) {
  auto swept = [&](const char* name) {
    return std::find(sweptNames.begin(), sweptNames.end(), name) != sweptNames.end();
  };
  std::vector<std::string> missing;
  auto need = [&](const std::string& value, const char* name) {
    if (value.empty() && !swept(name)) missing.push_back(name);
  };
  if (a.inputFile.empty()) {
    need(a.energy, "--energy");
    need(a.etchTime, "--time");
    need(a.bulkRate, "--vb");
    need(a.angle, "--angle");
  }
  if (isCr39(detectorOf(a))) need(a.law, "--law");
  need(a.planes, "--planes");
  need(a.points, "--points");
  need(a.fineness, "--fineness");
  return missing;
}

void applyDefaultAnswers(RunAnswers& a) {
  // The law is tested first, so an input file is opened only when the law is lacking. Detector M
  // gets no default, since checkAnswers refuses a law for it.
  if (a.law.empty() && isCr39(detectorOf(a))) a.law = DefaultAnswers::kLaw;
  if (a.planes.empty()) a.planes = DefaultAnswers::kPlanes;
  if (a.points.empty()) a.points = DefaultAnswers::kPoints;
  if (a.fineness.empty()) a.fineness = DefaultAnswers::kFineness;
}

void checkAnswers(const RunAnswers& a, const std::vector<std::string>& sweptNames) {
  const std::vector<std::string> missing = missingAnswers(a, sweptNames);
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    throw RunError("missing options: " + list);
  }
  const char detector = detectorOf(a);
  if (!a.law.empty() && !isCr39(detector)) throw RunError("--law: only the CR-39 detector (C) takes a law");
  // This also refuses constants for detector M, whose law is empty by now.
  if (!a.constants.empty() && a.law != "1" && a.law != "2") {
    throw RunError("--constants: only laws 1 and 2 take own constants");
  }
}

}  // namespace korv
