// The SHA-256 digest of a file, to name exactly which table a run read.
#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <string_view>

namespace korv {

// The SHA-256 of the file's bytes as 64 lower-case hex digits; throws RunError naming the
// file when it cannot be read.
std::string sha256OfFile(const std::filesystem::path& path);

// The SHA-256 of `bytes`; throws RunError naming `name` when no digest can be computed.
std::string sha256OfBytes(std::string_view bytes, const std::string& name);

// Loads the digest's library on a thread of its own, so that a run which names its tables
// at the end does not wait for it then. Keep the result until the digests: its destructor
// waits for the load. Where no thread can be started, the first digest loads the library.
std::future<void> prepareDigests();

}  // namespace korv
