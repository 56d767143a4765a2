// Which build of the program is running, as a digest of its code.
#pragma once

#include <string>

namespace korv {

// The SHA-256 of the loaded parts (the ELF PT_LOAD segments: code, constants, initial data)
// of the file that holds this program's code: the executable, or the Python module the
// library is linked into. Two builds whose code differs in any way get different digests,
// whatever their version and commit say; debugging sections are left out. Computed once
// per process; kUnknownDigest when the file cannot be found or read.
const std::string& programCodeDigest();

inline constexpr const char* kUnknownDigest = "unknown";

}  // namespace korv
