// `korvandelite sweep`: the table computed and written, to its file or standard output.
#include "driver/sweep_command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "driver/provenance.h"
#include "io/file_checks.h"
#include "io/output_file.h"
#include "io/run_lock.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kStandardOutput = "-";

// The folder of the table, made when missing.
void makeFolderOf(const std::filesystem::path& path) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw RunError("--out: the folder " + path.parent_path().string() + " cannot be made: " + error.message());
}

}  // namespace

int sweepCommand(const SweepOptions& options, const CommandContext& context) {
  const RunStart start = startOfRun(context);
  // One sweep at a time writes a table; checked, locked and begun before the rows are
  // computed, so that a name that cannot be written stops the sweep at once.
  std::optional<RunLock> lock;
  std::optional<OutputFile> table;
  if (options.outFile != kStandardOutput) {
    checkOutputName(options.outFile);
    makeFolderOf(options.outFile);
    lock.emplace(RunLock::ofFile(options.outFile));
    table.emplace(options.outFile, OutputFile::Mode::kAlwaysReplace);
  }
  const std::vector<SweepRow> rows = runSweep(options, context.dataDir);
  const std::string csv = sweepCsv(options, rows);
  long developed = 0;
  for (const SweepRow& r : rows) developed += r.flag == 1;
  const std::string summary = std::to_string(rows.size()) + " combinations, " + std::to_string(developed) +
                              " developed tracks";
  if (options.outFile == kStandardOutput) {
    std::cout << csv << std::flush;
    std::cerr << summary << "\n";
    return 0;
  }
  const std::filesystem::path path = options.outFile;
  table->writeRecords(csv, static_cast<long long>(rows.size()));
  OutputFile sidecar(path.string() + ".json", OutputFile::Mode::kAlwaysReplace);
  sidecar.writeRecord(sweepProvenance(options, start, context).dump(2));
  // The table and its provenance appear together, each complete.
  putInPlaceTogether({&*table, &sidecar});
  std::cout << summary << ": " << path.string() << "\n";
  return 0;
}

}  // namespace korv
