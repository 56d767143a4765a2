// Runs the korvandelite executable in a temporary folder with typed answers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korv::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output: the console lines
  std::string err;  // standard error
};

// Runs `korvandelite <arguments>` in `dir` with `answers` on standard input; `launcher`, when
// given, is the command the program is started through (another user, say).
inline ProgramRun runProgram(const TempDir& dir, const std::string& answers,
                             const std::string& arguments = "--no-wait", const std::string& launcher = "") {
  dir.write(".answers", answers);
  const std::string d = dir.path().string();
  const std::string command = "cd '" + d + "' && timeout " + std::to_string(KORVANDELITE_PROGRAM_TIMEOUT_S) + " " +
                              launcher + " '" KORVANDELITE_EXECUTABLE "' " +
                              arguments + " < .answers > .stdout 2> .stderr";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = dir.read(".stdout");
  run.err = dir.read(".stderr");
  return run;
}

// What a started program may be given besides its arguments.
struct StartOptions {
  rlim_t fileSizeLimit = RLIM_INFINITY;     // [bytes] RLIMIT_FSIZE of the program
  rlim_t addressSpaceLimit = RLIM_INFINITY;  // [bytes] RLIMIT_AS of the program (ulimit -v)
};

// Starts `korvandelite <arguments...>` in `folder` (answers from its .answers, output to its
// .stdout and .stderr) without waiting; returns the process id.
inline pid_t startProgram(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                          const StartOptions& options = {}) {
  const pid_t child = fork();
  if (child != 0) return child;
  // The child: only calls that are safe after fork in a process with threads.
  if (chdir(folder.c_str()) != 0) _exit(126);
  const int in = open(".answers", O_RDONLY | O_CREAT, 0600);
  const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (options.fileSizeLimit != RLIM_INFINITY) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.addressSpaceLimit != RLIM_INFINITY) {
    const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KORVANDELITE_EXECUTABLE));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KORVANDELITE_EXECUTABLE, argv.data());
  _exit(127);
}

// Waits for a started program and collects what it wrote; one that runs past two minutes
// is killed (a hang fails the test instead of stopping the suite).
inline ProgramRun waitForProgram(pid_t pid, const std::filesystem::path& folder) {
  constexpr int kPollMs = 5;
  constexpr int kLongestMs = 120000;
  int raw = 0;
  int waited = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (waited >= kLongestMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      break;
    }
    usleep(kPollMs * 1000);
    waited += kPollMs;
  }
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  run.out = readText(folder / ".stdout");
  run.err = readText(folder / ".stderr");
  return run;
}

// Runs a started program to its end (with `answers` typed).
inline ProgramRun runProgramWith(const TempDir& dir, const std::string& answers, const std::vector<std::string>& arguments,
                                 const StartOptions& options = {}) {
  dir.write(".answers", answers);
  return waitForProgram(startProgram(dir.path(), arguments, options), dir.path());
}

}  // namespace korv::testing
