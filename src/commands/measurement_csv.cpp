// The measurement tables of `invert` and `fit`: CSV files with a header row of column names.
#include "commands/measurement_csv.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "io/free_format.h"
#include "io/input_file.h"
#include "model/printable_text.h"
#include "model/run_error.h"

namespace korv {
namespace {

// These three bytes are U+FEFF in UTF-8. Left in place they would stick to the first column name,
// and has() would not find that column.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Column names a message lists before it only counts the rest.
constexpr size_t kColumnsShown = 12;

// The carriage return counts as a blank, so a line ending in CR LF leaves nothing on its last
// field. Text of blanks alone gives "".
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Fields apart by `separator`; a field in double quotes may hold it ("" is a quote).
std::vector<std::string> splitFields(const std::string& line, char separator) {
  // Starting with one field makes n separators give n + 1 fields: "a,,b" is three with an empty
  // middle, and the result is never empty, which read() relies on to end its header loop.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one: "5"" disc" in quotes gives 5"
      // disc, and the extra ++i skips the second quote.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (std::string& f : out) f = trimmed(f);
  return out;
}

size_t countOutsideQuotes(const std::string& line, char wanted) {
  size_t count = 0;
  bool quoted = false;
  for (const char c : line) {
    // A doubled quote flips the state twice and leaves it as it was, so no look-ahead is needed
    // here.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == wanted) ++count;
  }
  return count;
}

// A spreadsheet saved where the comma is the decimal sign separates its fields by
// semicolons (or tabs): a header with those and no comma is such a file.
char separatorOf(const std::string& header) {
  // The order decides mixed headers: one comma outside quotes outweighs any tabs or semicolons. A
  // header with a single column has none of them and counts as comma-separated.
  if (countOutsideQuotes(header, ',') > 0) return ',';
  if (countOutsideQuotes(header, '\t') > 0) return '\t';
  if (countOutsideQuotes(header, ';') > 0) return ';';
  return ',';
}

const char* separatorName(char separator) { return separator == '\t' ? "tabs" : "semicolons"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 15,6 or -0,25e1: digits, one comma, digits, an optional exponent; no point.
bool hasDecimalComma(const std::string& text) {
  // A second comma or a point rules the text out, so 1,234,567 and 1.234,5 stay as they are.
  // Refusing a comma at either end also keeps the two neighbour lookups below within the text.
  const size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos ||
      text.find('.') != std::string::npos || comma == 0 || comma + 1 >= text.size()) {
    return false;
  }
  if (!isDigit(text[comma - 1]) || !isDigit(text[comma + 1])) return false;
  // The swap is tried on a copy: digits around a comma are not enough, the whole text must parse
  // as a number before readDecimalCommas() changes the field.
  std::string pointed = text;
  pointed[comma] = '.';
  double value = 0;
  return parseFreeNumber(pointed, value);
}

bool blank(const std::string& line) { return trimmed(line).empty(); }

// A field as a message shows it: itself when short, else cut (quoted) with its length.
std::string shownValue(const std::string& text) {
  return printableText(text.size() <= 40 ? text : quotedForMessage(text));
}

// "a", "b", ... and how many more: the columns a message lists.
std::string columnList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t k = 0; k < names.size() && k < kColumnsShown; ++k) {
    list += (k == 0 ? "" : ", ") + printableText(quotedForMessage(names[k]));
  }
  // With 15 names the list shows 12 and ends in " and 3 more".
  if (names.size() > kColumnsShown) list += " and " + std::to_string(names.size() - kColumnsShown) + " more";
  return list.empty() ? "none" : list;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

}  // namespace

MeasurementTable::MeasurementTable(const std::string& path) : path_(path) {
  InputFile in(path);  // a regular file, opened without waiting (a FIFO or a device is refused)
  read(in.stream());
}

MeasurementTable MeasurementTable::fromText(const std::string& name, const std::string& text) {
  MeasurementTable table;
  // The name is set before read(), which puts it into its messages and notes.
  table.path_ = name;
  std::istringstream in(text);
  table.read(in);
  return table;
}

MeasurementTable measurementTable(const std::string& name, const std::optional<std::string>& text) {
  // The test is whether text was given, not whether it holds anything: an empty string still goes
  // to fromText() and throws there, and no file is opened.
  return text ? MeasurementTable::fromText(name, *text) : MeasurementTable(name);
}

void MeasurementTable::read(std::istream& in) {
  std::string line;
  long long lineNumber = 0;
  while (header_.empty() && readBoundedLine(in, line, path_, lineNumber + 1)) {
    ++lineNumber;
    // The mark goes before the blank test and the split, so a first line holding nothing else is
    // passed over as blank.
    if (lineNumber == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    if (blank(line)) continue;
    separator_ = separatorOf(line);
    header_ = splitFields(line, separator_);
  }
  if (header_.empty()) throw RunError(path_ + ": row 1: the file is empty");
  if (separator_ != ',') {
    notes_.push_back(path_ + ": the fields are separated by " + separatorName(separator_) + ", not commas; read so");
  }
  while (readBoundedLine(in, line, path_, lineNumber + 1)) {
    ++lineNumber;
    if (blank(line)) continue;
    std::vector<std::string> row = splitFields(line, separator_);
    std::string problem;
    // A row that is too long is noted, not thrown; number() throws the note when that row is asked
    // for. It must be worded before the resize below, which loses the field count.
    if (row.size() > header_.size()) {
      problem = path_ + ": row " + std::to_string(lineNumber) + ": " + std::to_string(row.size()) +
                " fields, the header names " + std::to_string(header_.size()) +
                (separator_ == ',' ? " (a decimal comma in a comma-separated file?)" : "");
    }
    // Each row ends up as long as the header, short ones padded with "", so a column's place in
    // header_ is a valid index into it.
    row.resize(header_.size());
    rows_.push_back(std::move(row));
    // rows_, lines_ and problems_ grow together and share one index. The cap at 2^30 keeps the
    // cast within int.
    lines_.push_back(static_cast<int>(std::min<long long>(lineNumber, 1 << 30)));
    problems_.push_back(std::move(problem));
  }
  if (in.bad()) throw RunError(path_ + ": the file cannot be read");
  if (rows_.empty()) throw RunError(path_ + ": row 2: no measurements after the header");
  // In a comma-separated file a comma inside a field came from quotes and is left alone.
  if (separator_ != ',') readDecimalCommas();
}

// Where the fields are not separated by commas, a comma inside a number is its decimal sign.
void MeasurementTable::readDecimalCommas() {
  bool seen = false;
  for (std::vector<std::string>& row : rows_) {
    for (std::string& field : row) {
      if (!hasDecimalComma(field)) continue;
      // The field is changed in place, so number(), text() and fields() all see the point.
      field[field.find(',')] = '.';
      seen = true;
    }
  }
  if (seen) notes_.push_back(path_ + ": numbers with a decimal comma (15,6) read as 15.6");
}

bool MeasurementTable::has(const std::string& column) const {
  return std::find(header_.begin(), header_.end(), column) != header_.end();
}

void MeasurementTable::require(const std::vector<std::string>& required, const std::vector<std::string>& optional) const {
  for (const std::string& c : required) {
    if (has(c)) continue;
    std::vector<std::string> others;
    for (const std::string& o : optional) {
      // A name in both lists is shown once, among the required ones.
      if (std::find(required.begin(), required.end(), o) == required.end()) others.push_back(o);
    }
    std::string expected = joined(required);
    if (!others.empty()) expected += ", and optionally " + joined(others);
    throw RunError(path_ + ": row 1, column " + c + ": the column is missing; the columns found: " +
                   columnList(header_) + "; the names expected: " + expected);
  }
}

std::string MeasurementTable::where(size_t row, const std::string& column) const {
  return path_ + ": row " + std::to_string(lines_[row]) + ", column " + column;
}

std::string MeasurementTable::text(size_t row, const std::string& column) const {
  // The match is exact, and when a name occurs twice in the header the first column counts.
  const auto at = std::find(header_.begin(), header_.end(), column);
  const auto k = static_cast<size_t>(at - header_.begin());
  if (at == header_.end() || k >= rows_[row].size()) return "";
  return rows_[row][k];
}

std::optional<double> MeasurementTable::number(size_t row, const std::string& column, bool required,
                                               bool positive) const {
  // The row's shape comes first, whatever the column: under three columns, 15,6,2,3 splits into
  // four fields, and the 6 would pass for the second column's value.
  if (!problems_[row].empty()) throw RunError(problems_[row]);
  const auto at = std::find(header_.begin(), header_.end(), column);
  if (at == header_.end()) {
    if (required) throw RunError(path_ + ": row 1, column " + column + ": the column is missing");
    return std::nullopt;
  }
  const std::string& text = rows_[row][static_cast<size_t>(at - header_.begin())];
  if (text.empty()) {
    if (required) throw RunError(where(row, column) + ": the value is missing");
    return std::nullopt;
  }
  double value = 0;
  if (!parseFreeNumber(text, value) || !std::isfinite(value)) {
    throw RunError(where(row, column) + ": " + printableText(quotedForMessage(text)) + " is not a number");
  }
  // Zero is refused along with negative values.
  if (positive && !(value > 0)) {
    throw RunError(where(row, column) + ": " + shownValue(text) + " is not above 0");
  }
  return value;
}

}  // namespace korv
