// The run parameters from INPUT.DAT or from the keyboard.
#include "dialogue/parameter_input.h"

#include <optional>
#include <string>

#include "io/input_file.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kParameterFile = "INPUT.DAT";

char foldMode(char answer) {
  if (answer == 'f') return 'F';
  if (answer == 'k') return 'K';
  return answer;
}

void checkDetectorLetter(char detector) {
  if (detector == 'C' || detector == 'c' || detector == 'M') return;
  throw RunError(std::string(kParameterFile) + ": detector: the letter '" + detector +
                 "' is neither C (CR-39) nor M (the second material)");
}

// A bulk etch rate of 0 or below etches nothing (or runs the etching backwards): a value
// typed or written by mistake, refused as soon as it is read.
void checkBulkRate(const std::string& source, const char* fieldName, double Vb) {
  if (Vb > 0) return;
  throw RunError(source + ": " + fieldName + ": " + formatFree(Vb) + " um/h is not above 0");
}

}  // namespace

char askInputMode(Platform& platform, FreeFormatReader& keyboard) {
  Window& w = platform.window;
  w.writeLine("TO GET PARAMETERS FROM FILE INPUT.DAT, TYPE F");
  w.writeLine("TO GET PARAMETERS FROM KEYBOARD, TYPE K");
  char mode = ' ';  // a null answer leaves it blank, so it is asked again
  keyboard.read({field(mode, "input mode")});
  mode = foldMode(mode);
  while (mode != 'F' && mode != 'K') {
    w.writeLine("PLEASE TYPE F OR K");
    keyboard.read({field(mode, "input mode")});
    mode = foldMode(mode);
  }
  return mode;
}

void readParameterFile(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  std::optional<InputFile> disk = InputFile::ifPresent(platform.workDir / kParameterFile);
  if (!disk) {
    throw RunError(std::string(kParameterFile) + ": the parameter file cannot be opened in " +
                   platform.workDir.string());
  }
  readParameters(disk->stream(), kParameterFile, keyboard.note(), params);
}

void readParameters(std::istream& in, const std::string& sourceName, const FreeFormatReader::Note& note,
                    TrackRequest& params) {
  FreeFormatReader file(in, sourceName);
  file.setNote(note);
  file.read({field(params.detector, "detector")});
  checkDetectorLetter(params.detector);
  file.read({field(params.energy, "energy")});
  file.read({field(params.etchTime, "etching time")});
  file.read({field(params.Vb, "bulk etch rate")});
  checkBulkRate(kParameterFile, "bulk etch rate", params.Vb);
  file.read({field(params.angleDeg, "incidence angle")});
}

void readKeyboardParameters(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  Window& w = platform.window;
  w.writeLine("INPUT ALPHA PARTICLE ENERGY IN MeV");
  keyboard.read({field(params.energy, "alpha particle energy")});
  w.writeLine("ETCHING TIME IN hours");
  keyboard.read({field(params.etchTime, "etching time")});
  w.writeLine("BULK ETCH RATE IN um/h");
  keyboard.read({field(params.Vb, "bulk etch rate")});
  checkBulkRate("keyboard", "bulk etch rate", params.Vb);
  w.writeLine("INCIDENT ANGLE IN DEEGREES IN RESPECT TO DETECTOR SURFACE");
  keyboard.read({field(params.angleDeg, "incident angle")});
  // The keyboard offers no detector question: such a run is a CR-39 run, so the law
  // dialogue follows.
  params.detector = 'C';
}

}  // namespace korv
