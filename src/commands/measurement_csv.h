// The measurement tables of `invert` and `fit`: CSV files with a header row of column names.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace korv {

// A CSV file read whole: the header and the rows, each field trimmed of blanks. Rows are
// named by their line in the file (the header is row 1), as a spreadsheet shows them. The
// file is opened as every input of the program is (a regular file, lines of at most
// kLongestLineBytes). A UTF-8 byte-order mark before the header is passed over; a header
// without commas but with tabs or semicolons makes those the separator, and then numbers
// written with a decimal comma (15,6) are read as 15.6; notes() says so.
class MeasurementTable {
 public:
  // Reads `path`; throws RunError for a file that cannot be read or is not a regular file,
  // an empty file, a line that is too long, or a file with no row after the header.
  explicit MeasurementTable(const std::string& path);
  // The same checks for a table handed over as its text; `name` stands for the file in the
  // messages.
  static MeasurementTable fromText(const std::string& name, const std::string& text);

  size_t rows() const { return rows_.size(); }
  bool has(const std::string& column) const;
  // Throws RunError naming the file, row 1 and the first missing column of `required`, with
  // the columns found and the names expected (`required`, then `optional`).
  void require(const std::vector<std::string>& required, const std::vector<std::string>& optional = {}) const;

  // The number in `column` of data row `row` (from 0): nothing when the column is absent or
  // the field is empty and not required; a row with more fields than the header, a field
  // that is not a finite number, an empty required field, or a value not above 0 where
  // `positive`, throws RunError naming the file, the row and the column.
  std::optional<double> number(size_t row, const std::string& column, bool required, bool positive) const;

  // The text in `column` of data row `row` (from 0), empty when the column or the field is
  // absent.
  std::string text(size_t row, const std::string& column) const;

  // "FILE: row R, column C" for the checks of the caller.
  std::string where(size_t row, const std::string& column) const;

  // The column names and the fields of a row as read (numbers with a decimal comma already
  // written with a point), for callers that carry the rows through.
  const std::vector<std::string>& header() const { return header_; }
  const std::vector<std::string>& fields(size_t row) const { return rows_[row]; }

  // Lines for standard error on how the file was read, when not as plain CSV.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  MeasurementTable() = default;
  // Reads the header and the rows from `in`, named `path_` in the messages.
  void read(std::istream& in);
  void readDecimalCommas();

  std::string path_;
  char separator_ = ',';
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> lines_;             // file line of each data row
  std::vector<std::string> problems_;  // what is wrong with a row's shape, "" when nothing
  std::vector<std::string> notes_;
};

// The table of `name`: the file, or, when `text` is given, that text in place of the file.
MeasurementTable measurementTable(const std::string& name, const std::optional<std::string>& text);

}  // namespace korv
