// BE.DAT, the brightness file between the optics and the appearance display.
#include "optics/brightness_file.h"

#include <cmath>
#include <sstream>
#include <string>

#include "io/free_format.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The first item of a free-format line: up to a blank, a comma or a slash.
std::string_view firstItem(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size() && isBlank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !isBlank(line[end]) && line[end] != ',' && line[end] != '/') ++end;
  return line.substr(begin, end - begin);
}

bool isBlankLine(std::string_view line) {
  for (const char c : line) {
    if (!isBlank(c)) return false;
  }
  return true;
}

// Commas, slashes and quotes, which the free-format reader takes apart.
bool hasSeparators(std::string_view line) {
  for (const char c : line) {
    if (c == ',' || c == '/' || c == '\'' || c == '"') return true;
  }
  return false;
}

// The line of `text` that starts at `pos` (without its line end), and `pos` past it; false
// at the end of the text, as getline sees it.
bool nextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const std::size_t end = text.find('\n', pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  line = text.substr(pos, stop - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  return true;
}

// One record from the next line that holds an item, when that line is nine or more plain
// numbers.
bool readPlainRecord(std::string_view text, std::size_t& pos, BrightnessRecord& r) {
  std::string_view line;
  do {
    if (!nextLine(text, pos, line)) return false;
  } while (isBlankLine(line));
  if (hasSeparators(line)) return false;
  double* const fields[] = {&r.x1, &r.y1, &r.x2, &r.y2, &r.x3, &r.y3, &r.x4, &r.y4, &r.brightness};
  std::size_t at = 0;
  for (double* field : fields) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) return false;  // the record goes on in the next line
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    if (!parseFreeNumber(line.substr(at, end - at), *field)) return false;
    at = end;
  }
  return true;
}

}  // namespace

void throwCornerNotFinite() { throw RunError("BE.DAT: a cell corner is not a finite number"); }

void throwBrightnessNotFinite() { throw RunError("BE.DAT: a cell brightness is not a finite number"); }

std::string formatBrightnessRecord(const BrightnessRecord& r) {
  const double coordinates[] = {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4};
  std::string line = " ";
  for (double v : coordinates) {
    if (!std::isfinite(v)) throwCornerNotFinite();
    appendExponent(line, v, kCornerFieldWidth, kCornerFieldDigits);
    line += kCornerFieldGap;
  }
  if (!std::isfinite(r.brightness)) throwBrightnessNotFinite();
  appendFixed(line, r.brightness, kBrightnessFieldWidth, kBrightnessFieldDecimals);
  return line;
}

int countBrightnessRecords(std::string_view text) {
  int count = 0;
  std::size_t pos = 0;
  std::string_view line;
  while (nextLine(text, pos, line)) {
    if (isBlankLine(line)) continue;
    double value = 0;
    if (!parseFreeNumber(firstItem(line), value)) break;
    ++count;
  }
  return count;
}

std::vector<BrightnessRecord> readBrightnessRecords(std::string_view text, int count) {
  std::vector<BrightnessRecord> records(static_cast<std::size_t>(count < 0 ? 0 : count));
  std::size_t pos = 0;
  for (BrightnessRecord& r : records) {
    if (!readPlainRecord(text, pos, r)) {
      std::istringstream in{std::string(text)};
      return readBrightnessRecords(in, count);
    }
  }
  return records;
}

std::vector<BrightnessRecord> readBrightnessRecords(std::istream& in, int count) {
  FreeFormatReader reader(in, std::string(kBrightnessFileName));
  std::vector<BrightnessRecord> records(static_cast<std::size_t>(count));
  for (BrightnessRecord& r : records) {
    reader.read({field(r.x1, "x1"), field(r.y1, "y1"), field(r.x2, "x2"), field(r.y2, "y2"),
                 field(r.x3, "x3"), field(r.y3, "y3"), field(r.x4, "x4"), field(r.y4, "y4"),
                 field(r.brightness, "brightness")});
  }
  return records;
}

}  // namespace korv
