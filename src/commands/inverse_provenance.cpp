// What the CSV files of invert and fit say about how they were made (NAME.csv.json).
#include "commands/inverse_provenance.h"

#include <cstdio>
#include <iostream>

#include "io/file_digest.h"
#include "io/temporary_file.h"
#include "model/run_error.h"

namespace korv {

void writeThroughTemporary(const std::string& path, const std::string& text) {
  TemporaryFile file(path);
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) throw RunError(path + ": write failed");
  file.close();
  file.putInPlace();
}

void writeStandardOutput(const std::string& text) {
  if (!(std::cout << text) || !std::cout.flush()) throw RunError("standard output: write failed");
}

Json inverseProvenance(const CommandContext& context, const Json& inputs, const std::filesystem::path& rangeTable) {
  Json j = programJson();
  j["command_line"] = context.arguments;
  j["time"] = startOfRun(context).time;
  j["data_folder"] = context.dataDir.string();
  j["inputs"] = inputs;
  const std::filesystem::path shown = std::filesystem::absolute(rangeTable).lexically_normal();
  j["range_tables"] = Json::array({{{"path", shown.string()}, {"sha256", sha256OfFile(rangeTable)}}});
  return j;
}

void writeWithProvenance(const std::string& path, const std::string& text, const Json& provenance) {
  // The sidecar first: a table in place always has its provenance beside it.
  writeThroughTemporary(path + ".json", provenance.dump(2) + "\n");
  writeThroughTemporary(path, text);
}

}  // namespace korv
