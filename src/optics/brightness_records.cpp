// BE.DAT's records of the traced cells, with the corner fields of every wall point formatted once.
#include "optics/brightness_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"

namespace korv {
namespace {

constexpr int kAxes = 2;  // x and y: BE.DAT keeps the corners as seen from above
constexpr char kNotFormatted = 0;
constexpr char kFormatted = 1;
constexpr char kUnreadable = 2;

}  // namespace

bool readBackField(std::string_view field, double& value) {
  std::size_t start = 0;
  while (start < field.size() && field[start] == ' ') ++start;
  return parseFreeNumber(field.substr(start), value);
}

// Cells firstCell..lastCell have their corners on rings j0 to j1 + 1.
BrightnessRecordWriter::BrightnessRecordWriter(const WallPointSet& points, const RingLayout& layout,
                                               int firstCell, int lastCell)
    : points_(points), layout_(layout) {
  if (lastCell < firstCell) lastCell = layout.M;
  const bool rings = layout.K > 0;
  const int j0 = rings ? layout.ringOfCell(std::max(firstCell, 1)) : 1;
  const int j1 = rings ? layout.ringOfCell(std::max(lastCell, 1)) : 1;
  firstPoint_ = rings ? layout.firstPointOfRing(j0) : 1;
  const int lastPoint = rings ? std::min(points.N, layout.lastPointOfRing(j1 + 1)) : 0;
  const auto slots = static_cast<std::size_t>(std::max(lastPoint - firstPoint_ + 1, 0)) * kAxes;
  fields_.assign(slots * kCornerFieldWidth, ' ');
  values_.assign(slots, 0.0);
  state_.assign(slots, kNotFormatted);
}

// A corner that is not the wall point it was taken from (or a field wider than the layout)
// is formatted on its own.
double BrightnessRecordWriter::appendCorner(std::string& out, bool& readable, double value, int point, int axis) {
  if (!std::isfinite(value)) throwCornerNotFinite();
  const std::vector<double>& source = axis == 0 ? points_.X : points_.Y;
  const auto index = static_cast<std::size_t>(point);
  const std::size_t slot = static_cast<std::size_t>(point - firstPoint_) * kAxes + static_cast<std::size_t>(axis);
  double readBack = 0;
  if (point < firstPoint_ || index >= source.size() || slot >= state_.size() || source[index] != value) {
    const std::size_t start = out.size();
    appendExponent(out, value, kCornerFieldWidth, kCornerFieldDigits);
    if (!readBackField(std::string_view(out).substr(start), readBack)) readable = false;
    return readBack;
  }
  const std::size_t at = slot * kCornerFieldWidth;
  if (state_[slot] == kNotFormatted && !fillFromMirror(slot, point, axis, value) && !fillSlot(slot, value)) {
    std::string field;
    appendExponent(field, value, kCornerFieldWidth, kCornerFieldDigits);
    out += field;
    if (!readBackField(field, readBack)) readable = false;
    return readBack;
  }
  if (state_[slot] == kUnreadable) readable = false;
  out.append(fields_, at, kCornerFieldWidth);
  return values_[slot];
}

// The field of a finite `value` into its slot; false when it is wider than the layout.
bool BrightnessRecordWriter::fillSlot(std::size_t slot, double value) {
  std::string field;
  appendExponent(field, value, kCornerFieldWidth, kCornerFieldDigits);
  if (field.size() != kCornerFieldWidth) return false;
  fields_.replace(slot * kCornerFieldWidth, kCornerFieldWidth, field);
  state_[slot] = readBackField(field, values_[slot]) ? kFormatted : kUnreadable;
  return true;
}

// Positions P + 1 .. 2P - 2 of a ring repeat positions P - 1 .. 2 with y negated: the
// field is the mirror's (formatted first), y's with its sign turned, when the values are
// indeed the same. Returns false when the field must be formatted.
bool BrightnessRecordWriter::fillFromMirror(std::size_t slot, int point, int axis, double value) {
  if (layout_.K <= 0) return false;
  const int mirror = layout_.mirrorOf(point);
  if (mirror == 0) return false;
  const auto m = static_cast<std::size_t>(mirror);
  const std::vector<double>& source = axis == 0 ? points_.X : points_.Y;
  if (mirror < firstPoint_ || m >= source.size()) return false;
  const std::size_t mirrorSlot = static_cast<std::size_t>(mirror - firstPoint_) * kAxes + static_cast<std::size_t>(axis);
  if (mirrorSlot >= state_.size() || !(axis == 0 ? source[m] == value : source[m] == -value)) return false;
  if (state_[mirrorSlot] == kNotFormatted && !fillSlot(mirrorSlot, source[m])) return false;
  const std::string_view mirrorField(fields_.data() + mirrorSlot * kCornerFieldWidth, kCornerFieldWidth);
  std::string field(mirrorField);
  double readBack = values_[mirrorSlot];
  if (axis == 1) {
    const auto negated = negatedField(mirrorField);
    if (!negated || negated->size() != kCornerFieldWidth) return false;
    if (*negated != field) readBack = -readBack;
    field = *negated;
  }
  fields_.replace(slot * kCornerFieldWidth, kCornerFieldWidth, field);
  values_[slot] = readBack;
  state_[slot] = state_[mirrorSlot];
  return true;
}

bool BrightnessRecordWriter::append(std::string& text, BrightnessRecord& r, const WallCell& cell, int i,
                                    double brightness) {
  const std::size_t start = text.size();
  bool readable = true;
  try {
    const std::array<int, 4> corners = layout_.cellCorners(i);
    const Vec3* positions[] = {&cell.p1, &cell.p2, &cell.p3, &cell.p4};
    double* const readBack[] = {&r.x1, &r.y1, &r.x2, &r.y2, &r.x3, &r.y3, &r.x4, &r.y4};
    text += ' ';
    for (int c = 0; c < 4; ++c) {
      *readBack[2 * c] = appendCorner(text, readable, positions[c]->x, corners[c], 0);
      text += kCornerFieldGap;
      *readBack[2 * c + 1] = appendCorner(text, readable, positions[c]->y, corners[c], 1);
      text += kCornerFieldGap;
    }
    if (!std::isfinite(brightness)) throwBrightnessNotFinite();
    const std::size_t field = text.size();
    appendFixed(text, brightness, kBrightnessFieldWidth, kBrightnessFieldDecimals);
    if (!readBackField(std::string_view(text).substr(field), r.brightness)) readable = false;
    text += '\n';
  } catch (...) {
    text.resize(start);
    throw;
  }
  return readable;
}

bool fileHolds(const std::filesystem::path& path, const WrittenBrightness& written) {
  std::optional<InputFile> file = InputFile::ifPresent(path);
  if (!file) return false;
  std::streambuf& in = *file->stream().rdbuf();
  std::size_t longest = 0;
  for (const std::string& part : written.parts) longest = std::max(longest, part.size());
  std::string buffer(longest + 1, '\0');
  for (const std::string& part : written.parts) {
    const auto size = static_cast<std::streamsize>(part.size());
    if (in.sgetn(buffer.data(), size) != size || std::memcmp(buffer.data(), part.data(), part.size()) != 0) {
      return false;
    }
  }
  // Nothing after the text.
  return in.sgetn(buffer.data(), 1) == 0;
}

}  // namespace korv
