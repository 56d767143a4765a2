// The command line: the dialogue's options and the subcommands, parsed with CLI11.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_context.h"
#include "commands/scripted_options.h"

namespace korv {

// What a subcommand does once its options are parsed; returns the exit status.
using CommandAction = std::function<int(const CommandContext&)>;

// One subcommand: it registers its options on its own CLI::App and returns the action
// that runs with them. A new subcommand is one more row of subcommands().
struct Subcommand {
  const char* name;
  const char* summary;  // one line for the usage
  CommandAction (*registerOptions)(CLI::App& command);
};

// Every subcommand, in the order the usage lists them.
const std::vector<Subcommand>& subcommands();

// The exit status of a command line that cannot be parsed (an unknown or repeated option,
// a missing value or option, options that exclude each other).
constexpr int kUsageStatus = 2;

// Options shared by the subcommands that run the dialogue's answers, each kept as the text
// given (setAnswer checks it once the line is parsed). The detector, law and constants:
void addLawOptions(CLI::App& command, RunAnswers& answers, std::string& detector);
// The counts and the fineness:
void addCountOptions(CLI::App& command, RunAnswers& answers);
// Energy, time, rate and angle as single values, and --input FILE, which excludes them and
// the detector.
void addParameterOptions(CLI::App& command, RunAnswers& answers);

// Checks the answers' texts once the line is parsed: the values (setAnswer), the detector
// letter, and the constant count against the law. Throws RunError.
void finishAnswers(RunAnswers& answers, const std::string& detector);

// Every option may be given once: a second --energy is refused rather than silently
// winning or losing. Set on every command's parser before its options are added.
void refuseRepeats(CLI::App& app);

// Parses `args` (the options after the subcommand's name) on `command`; a usage error
// becomes a RunError with CLI11's message.
void parseOptions(CLI::App& command, std::vector<std::string> args);

// Parses argv: no subcommand starts the dialogue, else the subcommand runs. --help and
// --version print and return 0; a usage error writes one line and returns kUsageStatus; a
// failed run writes "korvandelite COMMAND: message" and returns 1.
int runCommandLine(int argc, char** argv);

}  // namespace korv
