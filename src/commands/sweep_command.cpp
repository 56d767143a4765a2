// `korvandelite sweep`: the table computed and written, to its file or standard output.
#include "commands/sweep_command.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>

#include "commands/provenance.h"
#include "io/file_checks.h"
#include "io/output_file.h"
#include "io/run_lock.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kStandardOutput = "-";

// The rows written, the developed tracks and the failed combinations among them.
struct SweepTally {
  long rows = 0;
  long developed = 0;
  long failed = 0;
  long failedNotForTheInput = 0;  // for want of memory or descriptors, or a fault of the program
  std::string summary() const {
    std::string text = std::to_string(rows) + " combinations, " + std::to_string(developed) + " developed tracks";
    if (failed > 0) {
      text += ", " + std::to_string(failed) + " failed";
      if (failedNotForTheInput > 0) text += " (" + std::to_string(failedNotForTheInput) + " not for their input)";
    }
    return text;
  }
  // Status 1 when a combination failed for a reason that is not its input's: the table is
  // complete, but not what the grid asked for.
  int status() const {
    if (failedNotForTheInput == 0) return 0;
    std::cerr << "korvandelite sweep: " << failedNotForTheInput << " of the combinations failed for a reason that is "
              << "not their input's (see the reason column)\n";
    return 1;
  }
};

// Where the text of the table goes, piece after piece; a failed write throws RunError
// naming the file.
using TableSink = std::function<void(const std::string&)>;

// The header and each row as soon as it and the rows before it are done; a failed write
// ends the sweep.
SweepTally writeRows(const TableSink& write, const SweepOptions& options, const SweepPlan& plan,
                     const std::filesystem::path& dataDir) {
  SweepTally tally;
  write(sweepCsvHeader(options));
  streamSweep(options, plan, dataDir, [&](const SweepRow& row) {
    write(sweepCsvRow(options, row));
    ++tally.rows;
    tally.developed += row.flag == 1;
    tally.failed += row.flag == 0;
    tally.failedNotForTheInput += row.notTheInputs;
  });
  return tally;
}

// A name that is a folder cannot take the table: refused before any row is computed, and
// before its folder is made.
void checkCsvPath(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw RunError("--out: " + path.string() + " is a folder; give the name of the CSV file to write");
  }
  checkOutputName(path);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw RunError("--out: the folder " + path.parent_path().string() + " cannot be made: " + error.message());
}

}  // namespace

int sweepCommand(const SweepOptions& options, const CommandContext& context) {
  const RunStart start = startOfRun(context);
  SweepPlan plan = planSweep(options, std::cerr);
  plan.progress = context.progress;
  if (options.outFile == kStandardOutput) {
    const TableSink toStandardOutput = [](const std::string& text) {
      if (!(std::cout << text)) throw RunError("standard output: write failed");
    };
    const SweepTally tally = writeRows(toStandardOutput, options, plan, context.dataDir);
    if (!std::cout.flush()) throw RunError("standard output: write failed");
    std::cerr << tally.summary() << "\n";
    return tally.status();
  }
  const std::filesystem::path path = options.outFile;
  checkCsvPath(path);
  // One sweep at a time writes a table, through a new temporary file beside it: the table
  // and its provenance appear together, each complete, or not at all.
  const RunLock lock(RunLock::ofFile(path));
  OutputFile table(path, OutputFile::Mode::kAlwaysReplace);
  const SweepTally tally = writeRows([&](const std::string& text) { table.writeRecords(text, 1); }, options, plan,
                                     context.dataDir);
  OutputFile sidecar(path.string() + ".json", OutputFile::Mode::kAlwaysReplace);
  sidecar.writeRecord(sweepProvenance(options, start, context).dump(2));
  putInPlaceTogether({&table, &sidecar});
  std::cout << tally.summary() << ": " << path.string() << "\n";
  return tally.status();
}

}  // namespace korv
