// BE.DAT's records of the traced cells, with the corner fields of every wall point formatted once.
#pragma once

#include <string>
#include <vector>

#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

// Neighbouring cells share their corners: a wall point is a corner of up to four cells, so
// its x and y fields are formatted the first time a record needs them and copied after.
// The records are those of formatBrightnessRecord, character for character.
class BrightnessRecordWriter {
 public:
  BrightnessRecordWriter(const WallPointSet& points, const RingLayout& layout);

  // Appends the record of cell i (1..M) with `brightness`, and a line end. A value that is
  // not finite throws formatBrightnessRecord's RunError and appends nothing.
  void append(std::string& out, const WallCell& cell, int i, double brightness);

 private:
  void appendCorner(std::string& out, double value, int point, int axis);

  const WallPointSet& points_;
  RingLayout layout_;
  std::string fields_;        // kCornerFieldWidth characters for x, then y, of every point
  std::vector<char> formatted_;  // whether a point's field is in fields_, per point and axis
};

}  // namespace korv
