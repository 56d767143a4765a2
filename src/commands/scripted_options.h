// The answers of the dialogue given as command-line options (korvandelite run / sweep).
#pragma once

#include <string>
#include <vector>

#include "model/law_table.h"

namespace korv {

// Every answer of a dialogue run, kept as the text the user gave so that a scripted run
// reads each value exactly as a typed run would have read it (commands/run_request.h).
struct RunAnswers {
  char detector = 'C';  // C (CR-39) or M
  std::string law;      // 1 to 5 or table:FILE, CR-39 only
  LawTablePointer lawTable;  // the rows of table:FILE, read once when the answer is set
  std::string constants;  // own constants of laws 1 and 2, blank- or comma-separated
  std::string energy, etchTime, bulkRate, angle;  // MeV, h, um/h, degrees
  std::string planes, points, fineness;
  std::string inputFile;  // an INPUT.DAT to read the detector, energy, time, rate and angle from
};

// The answers every entry point (run, sweep, the Python module) takes when they are not
// given: the README example's law and counts.
struct DefaultAnswers {
  static constexpr const char* kLaw = "1";  // CR-39 only
  static constexpr const char* kPlanes = "10";
  static constexpr const char* kPoints = "20";
  static constexpr const char* kFineness = "2";  // medium
};

// Fills the law (CR-39 only), the counts and the fineness that `answers` lacks with the
// defaults.
void applyDefaultAnswers(RunAnswers& answers);

struct RunOptions {
  RunAnswers answers;
  std::string outDir = ".";
  std::vector<std::string> pictureFormats = {"png", "svg"};
  bool json = false;
  bool literal = false;    // the reference forms of the searches, for timing comparisons
  bool tablesCsv = false;  // also the profile, outline, wall points and cells as CSV tables
  int threads = 0;         // worker threads of the run; 0: all cores
};

// Parses the options of `korvandelite run` (defined with the other parsers in
// command_line.cpp); throws RunError with a one-line message for an unknown or repeated
// option, a value that is not a number, an unknown law or fineness, and missing answers
// (all of them listed).
RunOptions parseRunOptions(const std::vector<std::string>& args);

// Sets the answer of one dialogue option (--detector, --law, --constants, --energy, --time,
// --vb, --angle, --planes, --points, --fineness, --input); throws RunError for an unknown
// option or a value that does not fit it.
void setAnswer(RunAnswers& answers, const std::string& option, const std::string& value);

// The options that `run` needs and `answers` lack; `sweptNames` are answered by a sweep
// grid instead.
std::vector<std::string> missingAnswers(const RunAnswers& answers, const std::vector<std::string>& sweptNames = {});

// Checks the answers for the options that `run` needs; throws RunError listing every
// missing one, or for a law or constants the detector or law does not take.
void checkAnswers(const RunAnswers& answers, const std::vector<std::string>& sweptNames = {});

// Parses a list of picture formats: "png,svg,pdf" in any combination, or "none".
std::vector<std::string> parsePictureFormats(const std::string& text);

}  // namespace korv
