// BE.DAT's records of the traced cells, with the corner fields of every wall point formatted once.
#include "optics/brightness_records.h"

#include <cmath>

#include "optics/brightness_file.h"
#include "window/number_format.h"

namespace korv {
namespace {

constexpr int kAxes = 2;  // x and y: BE.DAT keeps the corners as seen from above

}  // namespace

BrightnessRecordWriter::BrightnessRecordWriter(const WallPointSet& points, const RingLayout& layout)
    : points_(points), layout_(layout) {
  const auto slots = static_cast<std::size_t>(points.N + 1) * kAxes;
  fields_.assign(slots * kCornerFieldWidth, ' ');
  formatted_.assign(slots, 0);
}

// A corner that is not the wall point it was taken from (or a field wider than the layout)
// is formatted on its own.
void BrightnessRecordWriter::appendCorner(std::string& out, double value, int point, int axis) {
  if (!std::isfinite(value)) throwCornerNotFinite();
  const std::vector<double>& source = axis == 0 ? points_.X : points_.Y;
  const auto index = static_cast<std::size_t>(point);
  if (point < 1 || index >= source.size() || source[index] != value) {
    appendExponent(out, value, kCornerFieldWidth, kCornerFieldDigits);
    return;
  }
  const std::size_t slot = index * kAxes + static_cast<std::size_t>(axis);
  const std::size_t at = slot * kCornerFieldWidth;
  if (formatted_[slot] == 0) {
    std::string field;
    appendExponent(field, value, kCornerFieldWidth, kCornerFieldDigits);
    if (field.size() != kCornerFieldWidth) {
      out += field;
      return;
    }
    fields_.replace(at, kCornerFieldWidth, field);
    formatted_[slot] = 1;
  }
  out.append(fields_, at, kCornerFieldWidth);
}

void BrightnessRecordWriter::append(std::string& out, const WallCell& cell, int i, double brightness) {
  const std::size_t start = out.size();
  try {
    // Cell (j - 1) K + k joins positions k and k + 1 (1 after K) of rings j and j + 1.
    const int K = layout_.K;
    const int j = (i - 1) / K + 1;
    const int k = (i - 1) % K + 1;
    const int next = k == K ? 1 : k + 1;
    const int corners[] = {(j - 1) * K + k, (j - 1) * K + next, j * K + k, j * K + next};
    const Vec3* positions[] = {&cell.p1, &cell.p2, &cell.p3, &cell.p4};
    out += ' ';
    for (int c = 0; c < 4; ++c) {
      appendCorner(out, positions[c]->x, corners[c], 0);
      out += kCornerFieldGap;
      appendCorner(out, positions[c]->y, corners[c], 1);
      out += kCornerFieldGap;
    }
    if (!std::isfinite(brightness)) throwBrightnessNotFinite();
    appendFixed(out, brightness, kBrightnessFieldWidth, kBrightnessFieldDecimals);
    out += '\n';
  } catch (...) {
    out.resize(start);
    throw;
  }
}

}  // namespace korv
