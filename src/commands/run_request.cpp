// The request of a scripted run: its options' answers read once, as the dialogue reads them.
#include "commands/run_request.h"

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/parameter_input.h"
#include "etch_model/etch_rate.h"
#include "etch_model/law_table_file.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Reads `fields` from `text` with the reader of the keyboard, so that every value is the one
// a typed answer would give.
void readAnswer(const std::string& text, std::initializer_list<ReadField> fields) {
  std::istringstream in(text);
  FreeFormatReader reader(in, "keyboard");
  reader.read(fields);
}

template <class T>
T answerValue(const std::string& text, std::string_view name) {
  T value{};
  readAnswer(text, {field(value, name)});
  return value;
}

void readInputFile(const std::string& path, TrackRequest& r, std::vector<std::string>* notes) {
  std::optional<InputFile> in = InputFile::ifPresent(path);
  if (!in) throw RunError("--input: the parameter file " + path + " cannot be opened");
  FreeFormatReader::Note note;
  if (notes != nullptr) note = [notes](const std::string& line) { notes->push_back(line); };
  readParameters(in->stream(), path, note, r);
}

// The law dialogue's choices: laws 3 to 5 have fixed constants; laws 1 and 2 take the
// defaults, or own constants (five and four).
void chooseLaw(const RunAnswers& a, TrackRequest& r) {
  if (namesLawTable(a.law)) {
    r.lawNumber = kTableLaw;
    r.lawTable = a.lawTable ? a.lawTable : readLawTableOption("--law", a.law);
    r.constantsChoice = 'D';  // the rows are the law: nothing is asked or previewed
    return;
  }
  r.lawNumber = answerValue<int>(a.law, "function number");
  if (r.lawNumber >= 3 || a.constants.empty()) {
    r.constantsChoice = 'D';
    if (r.lawNumber == 2) storeLaw2Defaults(r.A);
    return;
  }
  r.constantsChoice = 'M';
  auto& A = r.A;
  if (r.lawNumber == 1) {
    readAnswer(a.constants, {field(A[1], "A1"), field(A[2], "A2"), field(A[3], "A3"), field(A[4], "A4"),
                             field(A[5], "A5")});
  } else {
    readAnswer(a.constants, {field(A[1], "A1"), field(A[2], "A2"), field(A[3], "A3"), field(A[4], "A4")});
  }
}

}  // namespace

TrackRequest trackRequestOf(const RunAnswers& a, std::vector<std::string>* notes) {
  TrackRequest r;
  if (a.inputFile.empty()) {
    r.detector = a.detector;
    r.energy = answerValue<float>(a.energy, "alpha particle energy");
    r.etchTime = answerValue<double>(a.etchTime, "etching time");
    r.Vb = answerValue<double>(a.bulkRate, "bulk etch rate");
    r.angleDeg = answerValue<double>(a.angle, "incident angle");
  } else {
    readInputFile(a.inputFile, r, notes);
  }
  if (r.detector == 'C' || r.detector == 'c') chooseLaw(a, r);
  r.planes = answerValue<int>(a.planes, "number of horizontal planes");
  r.points = answerValue<int>(a.points, "number of points per intersection");
  r.fineness = answerValue<float>(a.fineness, "fineness of the graph (1, 2 or 3)");
  return r;
}

RunParameters givenInputs(const TrackRequest& request) {
  RunParameters p;
  p.detector = request.detector;
  p.energy = request.energy;
  p.etchTime = request.etchTime;
  p.Vb = request.Vb;
  p.angleDeg = request.angleDeg;
  return p;
}

}  // namespace korv
