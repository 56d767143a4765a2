// `korvandelite sweep`: the table computed and written, to its file or standard output.
#include "driver/sweep_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "driver/provenance.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kStandardOutput = "-";

// The rows written and the developed tracks among them.
struct SweepTally {
  long rows = 0;
  long developed = 0;
  std::string summary() const {
    return std::to_string(rows) + " combinations, " + std::to_string(developed) + " developed tracks";
  }
};

// The header and each row as soon as it and the rows before it are done; a failed write
// (`name` names the file) ends the sweep.
SweepTally writeRows(std::ostream& out, const std::string& name, const SweepOptions& options, const SweepPlan& plan,
                     const std::filesystem::path& dataDir) {
  SweepTally tally;
  out << sweepCsvHeader(options);
  streamSweep(options, plan, dataDir, [&](const SweepRow& row) {
    out << sweepCsvRow(options, row);
    if (!out) throw RunError(name + ": write failed");
    ++tally.rows;
    tally.developed += row.flag == 1;
  });
  out.flush();
  if (!out) throw RunError(name + ": write failed");
  return tally;
}

// A name that is a folder cannot take the table: refused before any row is computed.
void checkCsvPath(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw RunError("--out: " + path.string() + " is a folder; give the name of the CSV file to write");
  }
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw RunError("--out: the folder " + path.parent_path().string() + " cannot be made: " + error.message());
}

// The finished temporary file takes the final name; a failed one is removed.
void commit(const std::filesystem::path& partial, const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw RunError(path.string() + ": cannot be written: " + error.message());
  }
}

// Writes through a temporary name beside `path`, so that a failed write never leaves half a
// table under the final name.
template <typename Write>
auto writeThroughPart(const std::filesystem::path& path, Write&& write) {
  const std::filesystem::path partial = path.string() + ".part";
  std::ofstream out(partial, std::ios::binary);
  if (!out) throw RunError("--out: " + path.string() + " cannot be written: " + std::strerror(errno));
  try {
    auto result = write(out);
    out.close();
    if (!out) throw RunError(path.string() + ": write failed");
    commit(partial, path);
    return result;
  } catch (...) {
    out.close();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

}  // namespace

int sweepCommand(const SweepOptions& options, const CommandContext& context) {
  const RunStart start = startOfRun(context);
  const SweepPlan plan = planSweep(options, std::cerr);
  if (options.outFile == kStandardOutput) {
    const SweepTally tally = writeRows(std::cout, "standard output", options, plan, context.dataDir);
    std::cerr << tally.summary() << "\n";
    return 0;
  }
  const std::filesystem::path path = options.outFile;
  checkCsvPath(path);
  const SweepTally tally = writeThroughPart(
      path, [&](std::ofstream& out) { return writeRows(out, path.string(), options, plan, context.dataDir); });
  writeThroughPart(path.string() + ".json", [&](std::ofstream& out) {
    out << sweepProvenance(options, start, context).dump(2) << "\n";
    return true;
  });
  std::cout << tally.summary() << ": " << path.string() << "\n";
  return 0;
}

}  // namespace korv
