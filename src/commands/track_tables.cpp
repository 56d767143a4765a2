// The run's geometry as CSV tables for spreadsheets and pandas, beside the fixed-layout files.
#include "commands/track_tables.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "io/output_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

struct Table {
  const char* source;  // the fixed-layout file the rows come from
  const char* name;    // the CSV file
  const char* header;  // its columns, with their units
  int columns;
};

constexpr Table kTables[] = {
    {"TRACK_COORDINATES.DAT", "profile.csv", "x_um,height_um", 2},
    {"Contour.dat", "outline.csv", "x_um,y_um", 2},
    {"3_D.DAT", "wall_points.csv", "x_um,y_um,z_um", 3},
    {"BE.DAT", "cells.csv", "x1_um,y1_um,x2_um,y2_um,x3_um,y3_um,x4_um,y4_um,brightness", 9},
};

// One record of a fixed-layout or free-format file as CSV fields: D exponents read as E,
// every number written as the shortest text of its value.
std::string csvRow(const std::string& record, const Table& table, const std::string& where) {
  std::istringstream fields(record);
  std::string row;
  int count = 0;
  for (std::string field; fields >> field; ++count) {
    double value = 0;
    if (!parseFreeNumber(field, value)) throw RunError(where + ": \"" + field + "\" is not a number");
    row += (count == 0 ? "" : ",") + formatFree(value);
  }
  if (count != table.columns) {
    throw RunError(where + ": " + std::to_string(count) + " values where " + std::to_string(table.columns) +
                   " belong");
  }
  return row;
}

void writeTable(const Table& table, const std::filesystem::path& dir, OutputFile& out) {
  const std::filesystem::path source = dir / table.source;
  std::optional<InputFile> in = InputFile::ifPresent(source);
  if (!in) throw RunError(source.string() + ": cannot be opened to write " + table.name);
  out.writeRecord(table.header);
  long line = 0;
  for (std::string record; std::getline(in->stream(), record);) {
    ++line;
    if (record.find_first_not_of(' ') == std::string::npos) continue;
    out.writeRecord(csvRow(record, table, source.string() + " line " + std::to_string(line)));
  }
}

}  // namespace

void writeTrackTables(const ScriptedRun& run, const std::filesystem::path& dir) {
  if (run.end != RunEnd::kCompleted || run.results.track.developmentFlag != 1) return;
  // The four tables of one run appear together, as the files they come from did.
  std::vector<std::unique_ptr<OutputFile>> tables;
  std::vector<OutputFile*> files;
  for (const Table& table : kTables) {
    tables.push_back(std::make_unique<OutputFile>(dir / table.name, OutputFile::Mode::kAlwaysReplace));
    files.push_back(tables.back().get());
    writeTable(table, dir, *tables.back());
  }
  putInPlaceTogether(files);
}

std::vector<std::string> trackTablesWritten(const ScriptedRun& run, const std::filesystem::path& dir) {
  std::vector<std::string> files;
  if (run.end != RunEnd::kCompleted || run.results.track.developmentFlag != 1) return files;
  for (const Table& table : kTables) files.push_back((dir / table.name).string());
  return files;
}

}  // namespace korv
