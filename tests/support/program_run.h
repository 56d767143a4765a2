// Runs the korvandelite executable in a temporary folder with typed answers.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/run_fixture.h"

namespace korv::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output: the console lines
  std::string err;  // standard error
};

// Runs `korvandelite <arguments>` in `dir` with `answers` on standard input; `launcher`, when
// given, is the command the program is started through (another user, say).
inline ProgramRun runProgram(const TempDir& dir, const std::string& answers,
                             const std::string& arguments = "--no-wait", const std::string& launcher = "") {
  dir.write(".answers", answers);
  const std::string d = dir.path().string();
  const std::string command = "cd '" + d + "' && timeout 120 " + launcher + " '" KORVANDELITE_EXECUTABLE "' " +
                              arguments + " < .answers > .stdout 2> .stderr";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = dir.read(".stdout");
  run.err = dir.read(".stderr");
  return run;
}

}  // namespace korv::testing
