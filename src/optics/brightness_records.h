// BE.DAT's records of the traced cells, with the corner fields of every wall point formatted once.
#pragma once

#include <string>
#include <vector>

#include "optics/brightness_file.h"
#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

// The text the optics wrote to BE.DAT and the records that reading exactly this text gives
// (readBrightnessRecords after countBrightnessRecords), kept for the appearance: a file
// found unchanged need not be read number by number. Without `readable` (a field that does
// not read back as a number) the records are not those of a read.
struct WrittenBrightness {
  std::string text;
  std::vector<BrightnessRecord> records;
  bool readable = true;
};

// Neighbouring cells share their corners: a wall point is a corner of up to four cells, so
// its x and y fields are formatted, and read back, the first time a record needs them and
// copied after. The records are those of formatBrightnessRecord, character for character.
class BrightnessRecordWriter {
 public:
  // Keeps the fields of the corners of cells firstCell..lastCell (all cells by default);
  // any other corner is formatted each time.
  BrightnessRecordWriter(const WallPointSet& points, const RingLayout& layout, int firstCell = 1,
                         int lastCell = -1);

  // Appends the record of cell i (1..M) with `brightness`, and a line end, to the text of
  // `written` and what reading it gives to its records. A value that is not finite throws
  // formatBrightnessRecord's RunError and appends nothing.
  void append(WrittenBrightness& written, const WallCell& cell, int i, double brightness);

 private:
  // Appends the field and returns the number it reads back as (or marks `written`).
  double appendCorner(WrittenBrightness& written, double value, int point, int axis);

  const WallPointSet& points_;
  RingLayout layout_;
  int firstPoint_ = 0;          // the point of the first kept field
  std::string fields_;          // kCornerFieldWidth characters for x, then y, of every point
  std::vector<double> values_;  // what each field in fields_ reads back as
  std::vector<char> state_;     // per point and axis: not yet formatted, formatted, unreadable
};

// The number a field reads back as: its text without the blanks before it; false when it
// does not read as a number.
bool readBackField(std::string_view field, double& value);

}  // namespace korv
