// BE.DAT, the brightness file between the optics and the appearance display.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace korv {

inline constexpr std::string_view kBrightnessFileName = "BE.DAT";

// The record layout " " 8(D12.4, 3X) F8.5.
inline constexpr int kCornerFieldWidth = 12;  // D12.4
inline constexpr int kCornerFieldDigits = 4;
inline constexpr std::string_view kCornerFieldGap = "   ";  // 3X
inline constexpr int kBrightnessFieldWidth = 8;  // F8.5
inline constexpr int kBrightnessFieldDecimals = 5;
inline constexpr std::size_t kBrightnessRecordBytes = 130;  // 129 characters and the line end

// One traced cell: the x, y of its corners P1..P4 [um] and its brightness (0..0.96).
struct BrightnessRecord {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  double brightness = 0;
};

// The 129-character record " " 8(D12.4, 3X) F8.5, without a line end. A value that is not
// finite throws RunError naming BE.DAT.
std::string formatBrightnessRecord(const BrightnessRecord& record);

// The RunErrors of a record value that is not finite.
[[noreturn]] void throwCornerNotFinite();
[[noreturn]] void throwBrightnessNotFinite();

// Counts the records of `text`: one number from each line (the rest of the line skipped;
// empty lines are passed over as a free-format read does) until the end of the text or the
// first line whose first item is not a number.
int countBrightnessRecords(std::string_view text);

// Reads `count` records from the start of `in`, nine free-format numbers each (exponent
// letter D or E, the zero before the decimal point may be missing). A record that cannot be
// read throws RunError naming BE.DAT.
std::vector<BrightnessRecord> readBrightnessRecords(std::istream& in, int count);

// The same read of the whole file's text. Lines of nine or more plain numbers, as the
// optics writes them, are read field by field; any other text goes through the free-format
// reader from the start, with the same records or the same RunError.
std::vector<BrightnessRecord> readBrightnessRecords(std::string_view text, int count);

}  // namespace korv
