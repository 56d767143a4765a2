// The SHA-256 digest of a file, to name exactly which table a run read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korv {

// The SHA-256 of the file's bytes as 64 lower-case hex digits; throws RunError naming the
// file when it cannot be read.
std::string sha256OfFile(const std::filesystem::path& path);

// The SHA-256 of `bytes`; throws RunError naming `name` when no digest can be computed.
std::string sha256OfBytes(std::string_view bytes, const std::string& name);

}  // namespace korv
