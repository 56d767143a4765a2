// Reading an exposure's configuration: a TOML file (toml11), its text, or the same shape as
// JSON (what Python hands over for a dict).
#pragma once

#include <filesystem>
#include <string>

#include "exposure/exposure_config.h"

namespace korv {

// The file's configuration, every key checked: an unknown key, a missing one, a wrong type
// or an unphysical value throws RunError with one line naming the file, the line (where the
// file gives one), the table and the key. Foil range tables are found relative to the
// file's folder; nuclides are looked up in dataDir/alpha_emitters.toml.
ExposureConfig readExposureFile(const std::filesystem::path& file, const std::filesystem::path& dataDir);

// The same from TOML text, `name` standing for the file in the messages.
ExposureConfig readExposureText(const std::string& text, const std::string& name, const std::filesystem::path& baseDir,
                                const std::filesystem::path& dataDir);

// The same from a JSON object of the same shape (tables as objects, [[source]] as a list of
// objects); messages name `name` and no line.
ExposureConfig readExposureJson(const std::string& json, const std::string& name, const std::filesystem::path& baseDir,
                                const std::filesystem::path& dataDir);

}  // namespace korv
