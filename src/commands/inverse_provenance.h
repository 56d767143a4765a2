// What the CSV files of invert and fit say about how they were made (NAME.csv.json).
#pragma once

#include <filesystem>
#include <string>

#include "commands/command_context.h"
#include "commands/provenance.h"

namespace korv {

// The program, version and commit, the command line, the time, the data folder, `inputs`
// and the range table read with its SHA-256 (and the law table, when the law is one).
Json inverseProvenance(const CommandContext& context, const Json& inputs, const std::filesystem::path& rangeTable,
                       const LawTablePointer& lawTable = nullptr);

// Throws RunError when `out` (or its sidecar `out`.json) is the file `measurements`.
void refuseOutputOverInput(const std::string& out, const std::string& measurements);

// Writes the provenance as `path`.json and `text` to `path`, each through a temporary file
// renamed into place once both are complete; the sidecar is in place with its table or not
// at all. Throws RunError naming a file that cannot be written.
void writeWithProvenance(const std::string& path, const std::string& text, const Json& provenance);

// Writes `text` as `path` through a temporary file renamed into place; throws RunError
// naming the file when it cannot be written.
void writeThroughTemporary(const std::string& path, const std::string& text);

// Writes `text` to standard output; throws RunError when it does not all arrive.
void writeStandardOutput(const std::string& text);

}  // namespace korv
