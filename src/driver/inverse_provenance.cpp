// What the CSV files of invert and fit say about how they were made (NAME.csv.json).
#include "driver/inverse_provenance.h"

#include <fstream>

#include "io/file_digest.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Puts a result text on disk together with a record of how it was made: command line, start time,
// data folder, inputs, and the range table's path and digest. Text and record each go through a
// .part name and a rename, so a failed write leaves no half-written text under the final name.
void writeThroughTemporary(const std::string& path, const std::string& text) {
  const std::string partial = path + ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // close() flushes what is still buffered, so this one test after it covers opening, writing
    // and flushing.
    if (!file) {
      std::error_code ec;
      std::filesystem::remove(partial, ec);
      throw RunError(path + ": write failed");
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) throw RunError(path + ": write failed (" + ec.message() + ")");
}

}  // namespace

Json inverseProvenance(const CommandContext& context, const Json& inputs, const std::filesystem::path& rangeTable) {
  Json j = programJson();
  j["command_line"] = context.arguments;
  j["time"] = startOfRun(context).time;
  j["data_folder"] = context.dataDir.string();
  j["inputs"] = inputs;
  // Made absolute, so the recorded path does not depend on the folder the command ran in.
  const std::filesystem::path shown = std::filesystem::absolute(rangeTable).lexically_normal();
  j["range_tables"] = Json::array({{{"path", shown.string()}, {"sha256", sha256OfFile(rangeTable)}}});
  return j;
}

void writeWithProvenance(const std::string& path, const std::string& text, const Json& provenance) {
  writeThroughTemporary(path, text);
  writeThroughTemporary(path + ".json", provenance.dump(2) + "\n");
}

}  // namespace korv
