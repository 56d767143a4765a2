// Runs of cells written into an SVG directly, in the element cairo's SVG surface writes for
// them, without cairo printing every coordinate with printf.
#pragma once

#include <string>
#include <vector>

#include "picture/drawing.h"
#include "picture/drawing_plan.h"

namespace korv {

// A number as cairo's SVG and PDF writers print it: "%f", with as many more decimals as a
// number below 0.1 needs for six significant digits, trailing zeros and point dropped.
std::string cairoNumber(double value);

// A coordinate of `fixed` 256ths of a pixel in a user space of 256 pixels per unit, as
// cairoNumber prints it (the same characters, by integer arithmetic), appended to `out`.
void appendCairoFixed(std::string& out, long long fixed);

// The element form of cells of one grey, each filled and outlined (fill 3, a solid outline),
// as drawCells gives them at `pixelsPerUnit` 256 on cairo's SVG surface.
class SvgCellWriter {
 public:
  // For a surface of `widthPx` x `heightPx` pixels.
  SvgCellWriter(double pixelsPerUnit, int widthPx, int heightPx);

  // Whether `step` (a run of cells) is written here as cairo writes it: cells whose corners
  // cairo's path keeps as they are (no corner repeated, no two sides in one line, within the
  // range of its fixed point), in a run that lies partly on the surface (cairo leaves out the
  // fill of a path wholly beyond it, and keeps the outline by a wider reckoning).
  bool writes(const std::vector<DrawOp>& ops, const DrawStep& step) const;

  // Appends the run's element, a line of its own.
  void append(std::string& out, const std::vector<DrawOp>& ops, const DrawStep& step) const;

 private:
  bool usable_ = false;
  double widthPx_ = 0;
  double heightPx_ = 0;
  std::string widthStyle_;  // from "stroke-width" to the stroke's colour
  std::string transform_;   // " transform=..."
  std::vector<std::string> channels_;  // per level 0..255: the percentage cairo prints
};

}  // namespace korv
