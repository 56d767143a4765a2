// Reading a law table: a CSV file with the header residual_range_um,V.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/law_table.h"

namespace korv {

// The header the file must begin with.
inline constexpr const char* kLawTableHeader = "residual_range_um,V";
// The largest V a row may hold: far above any etch-rate ratio, and every sum of V and its
// slopes stays finite in single precision.
inline constexpr double kLargestTableRatio = 1e6;

// Reads the table of `path` (named in messages as `shownName`, the path when empty), opened
// as every input is (a regular file, lines of at most kLongestLineBytes). A UTF-8 byte-order
// mark, blank lines and blanks around fields are passed over. Throws RunError with one line
// naming the file, the line (the header is line 1) and the column: a header other than
// kLawTableHeader, a row without exactly two fields, a field that is not a number, a
// negative residual range, a residual range not above the row before, a V below 1 or above
// kLargestTableRatio, fewer than two rows, or a V of 1 at every row (no track can form).
LawTablePointer readLawTable(const std::filesystem::path& path, const std::string& shownName = "");

// The same checks for a table handed over as its text; `name` stands for the file.
LawTablePointer lawTableFromText(const std::string& name, const std::string& text);

// The prefix of a law given as a table ("table:FILE"), and whether `law` names one.
inline constexpr std::string_view kLawTablePrefix = "table:";
bool namesLawTable(std::string_view law);

// The table that `law` ("table:FILE") names, FILE taken relative to `folder` when it is
// relative and `folder` is not empty; a missing FILE is refused naming `option`.
LawTablePointer readLawTableOption(const std::string& option, const std::string& law,
                                   const std::filesystem::path& folder = {});

}  // namespace korv
