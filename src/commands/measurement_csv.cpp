// The measurement tables of `invert` and `fit`: CSV files with a header row of column names.
#include "commands/measurement_csv.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "io/free_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Fields separated by commas; a field in double quotes may hold commas ("" is a quote).
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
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
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (std::string& f : out) f = trimmed(f);
  return out;
}

bool blank(const std::string& line) { return trimmed(line).empty(); }

}  // namespace

MeasurementTable::MeasurementTable(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path + ": the file cannot be opened");
  read(in);
}

MeasurementTable MeasurementTable::fromText(const std::string& name, const std::string& text) {
  MeasurementTable table;
  table.path_ = name;
  std::istringstream in(text);
  table.read(in);
  return table;
}

MeasurementTable measurementTable(const std::string& name, const std::optional<std::string>& text) {
  return text ? MeasurementTable::fromText(name, *text) : MeasurementTable(name);
}

void MeasurementTable::read(std::istream& in) {
  std::string line;
  int lineNumber = 0;
  while (header_.empty() && std::getline(in, line)) {
    ++lineNumber;
    if (!blank(line)) header_ = fields(line);
  }
  if (header_.empty()) throw RunError(path_ + ": row 1: the file is empty");
  while (std::getline(in, line)) {
    ++lineNumber;
    if (blank(line)) continue;
    std::vector<std::string> row = fields(line);
    if (row.size() > header_.size()) {
      throw RunError(path_ + ": row " + std::to_string(lineNumber) + ": " + std::to_string(row.size()) +
                     " fields, the header names " + std::to_string(header_.size()));
    }
    row.resize(header_.size());
    rows_.push_back(std::move(row));
    lines_.push_back(lineNumber);
  }
  if (in.bad()) throw RunError(path_ + ": the file cannot be read");
  if (rows_.empty()) throw RunError(path_ + ": row 2: no measurements after the header");
}

bool MeasurementTable::has(const std::string& column) const {
  return std::find(header_.begin(), header_.end(), column) != header_.end();
}

void MeasurementTable::require(const std::vector<std::string>& columns) const {
  for (const std::string& c : columns)
    if (!has(c)) throw RunError(path_ + ": row 1, column " + c + ": the column is missing");
}

std::string MeasurementTable::where(size_t row, const std::string& column) const {
  return path_ + ": row " + std::to_string(lines_[row]) + ", column " + column;
}

std::string MeasurementTable::text(size_t row, const std::string& column) const {
  const auto at = std::find(header_.begin(), header_.end(), column);
  const auto k = static_cast<size_t>(at - header_.begin());
  if (at == header_.end() || k >= rows_[row].size()) return "";
  return rows_[row][k];
}

std::optional<double> MeasurementTable::number(size_t row, const std::string& column, bool required,
                                               bool positive) const {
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
    throw RunError(where(row, column) + ": \"" + text + "\" is not a number");
  }
  if (positive && !(value > 0)) throw RunError(where(row, column) + ": " + text + " is not above 0");
  return value;
}

}  // namespace korv
