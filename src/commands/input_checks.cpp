// Checks of a scripted run's answers that the dialogue leaves to the model: the count of
// own constants and values that no etching can have.
#include "commands/input_checks.h"

#include <optional>
#include <sstream>
#include <string>

#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr double kLargestAngle = 90;  // perpendicular to the surface [deg]

// One value to check: what names it in a message, its text and its number.
struct Given {
  std::string name;  // "--vb", or "params.dat: bulk etch rate"
  std::string text;
  double value = 0;
};

struct GivenValues {
  Given energy, etchTime, bulkRate, angle;
};

Given fromOption(const char* option, const std::string& text) {
  Given g{option, text, 0};
  parseFreeNumber(text, g.value);
  return g;
}

// The values of an INPUT.DAT, read as the dialogue reads them.
GivenValues fromFile(const std::string& path) {
  std::optional<InputFile> in = InputFile::ifPresent(path);
  if (!in) throw RunError("--input: the parameter file " + path + " cannot be opened");
  FreeFormatReader reader(in->stream(), path);
  char detector = ' ';
  float energy = 0;
  double etchTime = 0, bulkRate = 0, angle = 0;
  reader.read({field(detector, "detector")});
  reader.read({field(energy, "energy")});
  reader.read({field(etchTime, "etching time")});
  reader.read({field(bulkRate, "bulk etch rate")});
  reader.read({field(angle, "incidence angle")});
  auto given = [&](const char* name, double value) {
    return Given{path + ": " + name, formatFree(value), value};
  };
  return {given("energy", energy), given("etching time", etchTime), given("bulk etch rate", bulkRate),
          given("incidence angle", angle)};
}

void requireAboveZero(const Given& g, const char* what) {
  if (!(g.value > 0)) throw RunError(g.name + ": " + g.text + " is not above 0 (" + what + ")");
}

}  // namespace

int constantsOfLaw(const std::string& law) {
  if (law == "1") return 5;
  if (law == "2") return 4;
  return 0;
}

void checkConstantCount(const RunAnswers& a) {
  // Constants for another law are refused by checkAnswers as such.
  if (a.constants.empty() || constantsOfLaw(a.law) == 0) return;
  std::istringstream words(a.constants);
  int count = 0;
  for (std::string word; words >> word;) ++count;
  const int wanted = constantsOfLaw(a.law);
  if (count != wanted) {
    throw RunError("--constants: law " + a.law + " takes " + std::to_string(wanted) + " constants (A1 to A" +
                   std::to_string(wanted) + "), not " + std::to_string(count));
  }
}

void checkPhysicalValues(const RunAnswers& a) {
  const GivenValues v = a.inputFile.empty()
                            ? GivenValues{fromOption("--energy", a.energy), fromOption("--time", a.etchTime),
                                          fromOption("--vb", a.bulkRate), fromOption("--angle", a.angle)}
                            : fromFile(a.inputFile);
  requireAboveZero(v.energy, "an energy in MeV");
  requireAboveZero(v.etchTime, "an etching time in h");
  requireAboveZero(v.bulkRate, "a bulk etch rate in um/h");
  if (!(v.angle.value > 0 && v.angle.value <= kLargestAngle)) {
    throw RunError(v.angle.name + ": " + v.angle.text + " lies outside (0, 90] (an incidence angle in degrees from the surface)");
  }
}

}  // namespace korv
