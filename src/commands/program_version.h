// The program's version and the git commit it was built from.
#pragma once

#include <string>

namespace korv {

// The project version, "2.1".
std::string programVersion();

// The git commit the build was configured from (12 hex digits), or "unknown" outside a
// git checkout.
std::string programCommit();

// The line --version prints: "korvandelite 2.1 (commit 0123456789ab)".
std::string versionLine();

}  // namespace korv
