// BE.DAT, the brightness file between the optics and the appearance display.
#include "optics/brightness_file.h"

#include <cmath>
#include <string>

#include "window/free_format.h"
#include "window/number_format.h"
#include "window/run_error.h"

namespace korv {
namespace {

// The first item of a free-format line: up to a blank, a comma or a slash.
std::string_view firstItem(std::string_view line) {
  const auto begin = line.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = line.find_first_of(" \t\r,/", begin);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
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

int countBrightnessRecords(std::istream& in) {
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (isBlankLine(line)) continue;
    double value = 0;
    if (!parseFreeNumber(firstItem(line), value)) break;
    ++count;
  }
  return count;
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
