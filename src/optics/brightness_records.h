// BE.DAT's records of the traced cells, with the corner fields of every wall point formatted once.
#pragma once

#include <filesystem>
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
  std::vector<std::string> parts;  // the text, part after part
  std::vector<BrightnessRecord> records;
  bool readable = true;
};

// True when the file at `path` holds exactly the text of `written`.
bool fileHolds(const std::filesystem::path& path, const WrittenBrightness& written);

// Neighbouring cells share their corners: a wall point is a corner of up to four cells, so
// its x and y fields are formatted, and read back, the first time a record needs them and
// copied after. The records are those of formatBrightnessRecord, character for character.
class BrightnessRecordWriter {
 public:
  // Keeps the fields of the corners of cells firstCell..lastCell (all cells by default);
  // any other corner is formatted each time.
  BrightnessRecordWriter(const WallPointSet& points, const RingLayout& layout, int firstCell = 1,
                         int lastCell = -1);

  // Appends the record of cell i (1..M) with `brightness`, and a line end, to `text`, and
  // puts what reading it gives in `readBack`. Returns false when a field does not read back
  // as a number. A value that is not finite throws formatBrightnessRecord's RunError and
  // appends nothing.
  bool append(std::string& text, BrightnessRecord& readBack, const WallCell& cell, int i, double brightness);

 private:
  // Appends the field and returns the number it reads back as (clears `readable` when it
  // does not read back).
  double appendCorner(std::string& text, bool& readable, double value, int point, int axis);
  bool fillFromMirror(std::size_t slot, int point, int axis, double value);
  bool fillSlot(std::size_t slot, double value);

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
