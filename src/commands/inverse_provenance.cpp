// What the CSV files of invert and fit say about how they were made (NAME.csv.json).
#include "commands/inverse_provenance.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "io/file_checks.h"
#include "io/file_digest.h"
#include "io/temporary_file.h"
#include "model/run_error.h"

namespace korv {

void writeAndClose(TemporaryFile& file, const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
    throw RunError(fileFailure(file.finalPath(), "write failed", errno));
  }
  file.close();
}

// The same file by name, or, when both exist, the same file reached by another name.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto whole = [](const std::filesystem::path& p) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(p, error);
    return (error ? p : absolute).lexically_normal();
  };
  return whole(a) == whole(b);
}

void writeThroughTemporary(const std::string& path, const std::string& text) {
  TemporaryFile file(path);
  writeAndClose(file, text);
  file.putInPlace();
}

void writeStandardOutput(const std::string& text) {
  if (!(std::cout << text) || !std::cout.flush()) throw RunError("standard output: write failed");
}

Json inverseProvenance(const CommandContext& context, const Json& inputs, const std::filesystem::path& rangeTable,
                       const LawTablePointer& lawTable) {
  Json j = programJson();
  j["command_line"] = context.arguments;
  j["time"] = startOfRun(context).time;
  j["data_folder"] = context.dataDir.string();
  j["inputs"] = inputs;
  const std::filesystem::path shown = std::filesystem::absolute(rangeTable).lexically_normal();
  j["range_tables"] = Json::array({{{"path", shown.string()}, {"sha256", sha256OfFile(rangeTable)}}});
  if (lawTable) j["law_tables"] = lawTablesJson(lawTable);
  return j;
}

void refuseOutputOverInput(const std::string& out, const std::string& measurements) {
  if (out.empty() || out == "-" || measurements.empty()) return;
  for (const std::string& written : {out, out + ".json"}) {
    if (sameFile(written, measurements)) {
      throw RunError("--out: " + written + " is the measurements file; the results would overwrite it");
    }
  }
}

void writeWithProvenance(const std::string& path, const std::string& text, const Json& provenance) {
  // Both complete before either is put in place: a write that fails leaves the earlier
  // files as they were.
  TemporaryFile sidecar(path + ".json");
  TemporaryFile table(path);
  writeAndClose(sidecar, provenance.dump(2) + "\n");
  writeAndClose(table, text);
  // The sidecar first, so that a table in place always has its provenance beside it; a
  // table that then cannot be put in place takes its new sidecar away with it.
  sidecar.putInPlace();
  try {
    table.putInPlace();
  } catch (const RunError&) {
    std::error_code ignored;
    std::filesystem::remove(sidecar.finalPath(), ignored);
    throw;
  }
}

}  // namespace korv
