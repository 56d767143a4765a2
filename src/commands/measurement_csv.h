// The measurement tables of `invert` and `fit`: CSV files with a header row of column names.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace korv {

// A CSV file read whole: the header and the rows, each field trimmed of blanks. Rows are
// named by their line in the file (the header is row 1), as a spreadsheet shows them.
class MeasurementTable {
 public:
  // Reads `path`; throws RunError for a file that cannot be read, an empty file, a file
  // with no row after the header, or a row with more fields than the header.
  explicit MeasurementTable(const std::string& path);
  // The same checks for a table handed over as its text; `name` stands for the file in the
  // messages.
  static MeasurementTable fromText(const std::string& name, const std::string& text);

  size_t rows() const { return rows_.size(); }
  bool has(const std::string& column) const;
  // Throws RunError naming the file, row 1 and the column when a required column is missing.
  void require(const std::vector<std::string>& columns) const;

  // The number in `column` of data row `row` (from 0): nothing when the column is absent or
  // the field is empty and not required; a field that is not a finite number, an empty
  // required field, or a value not above 0 where `positive`, throws RunError naming the
  // file, the row and the column.
  std::optional<double> number(size_t row, const std::string& column, bool required, bool positive) const;

  // The text in `column` of data row `row` (from 0), empty when the column or the field is
  // absent.
  std::string text(size_t row, const std::string& column) const;

  // "FILE: row R, column C: what" for the checks of the caller.
  std::string where(size_t row, const std::string& column) const;

 private:
  MeasurementTable() = default;
  // Reads the header and the rows from `in`, named `path_` in the messages.
  void read(std::istream& in);

  std::string path_;
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> lines_;  // file line of each data row
};

// The table of `name`: the file, or, when `text` is given, that text in place of the file.
MeasurementTable measurementTable(const std::string& name, const std::optional<std::string>& text);

}  // namespace korv
