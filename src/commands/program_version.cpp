// The program's version and the git commit it was built from.
#include "commands/program_version.h"

#include "program_version_values.h"

namespace korv {

std::string programVersion() { return KORVANDELITE_VERSION_TEXT; }

std::string programCommit() { return KORVANDELITE_COMMIT_TEXT; }

std::string versionLine() { return "korvandelite " + programVersion() + " (commit " + programCommit() + ")"; }

}  // namespace korv
