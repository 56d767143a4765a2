// `korvandelite sweep`: the table computed and written, to its file or standard output.
#include "driver/sweep_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "driver/provenance.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kStandardOutput = "-";

// Writes `text` to `path` through a temporary name, so that a failed write never leaves
// half a table under the final name.
void writeWhole(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw RunError("--out: the folder " + path.parent_path().string() + " cannot be made: " + error.message());
  const std::filesystem::path partial = path.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw RunError(path.string() + ": write failed");
  }
  std::filesystem::rename(partial, path, error);
  if (error) throw RunError(path.string() + ": cannot be written: " + error.message());
}

}  // namespace

int sweepCommand(const SweepOptions& options, const CommandContext& context) {
  const RunStart start = startOfRun(context);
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
  writeWhole(path, csv);
  writeWhole(path.string() + ".json", sweepProvenance(options, start, context).dump(2) + "\n");
  std::cout << summary << ": " << path.string() << "\n";
  return 0;
}

}  // namespace korv
