// The command line: the dialogue's options and the subcommands, parsed with CLI11.
#include "commands/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <utility>

#include "console/platform.h"
#include "dialogue/dialogue_start.h"
#include "commands/image_command.h"
#include "commands/input_checks.h"
#include "commands/expose_command.h"
#include "commands/inverse_commands.h"
#include "commands/program_version.h"
#include "commands/scripted_run.h"
#include "commands/sweep.h"
#include "commands/sweep_command.h"
#include "model/printable_text.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Declares the options, parses them with CLI11 and passes control to a subcommand or to the
// dialogue. registerRun and registerSweep bind the options to a line object holding mostly raw
// text and return an action that shares it; the text is checked and converted by finishRun or
// finishSweep when the action runs, after parsing. runCommandLine picks the subcommand that was
// parsed, and runSubcommand turns its exceptions into a message and an exit status.
// parseRunOptions and parseSweepOptions use the same add and finish functions on a plain argument
// list and report bad options as RunError.
constexpr const char* kProgram = "korvandelite";

// A flag, refused when given twice like every other option.
CLI::Option* addFlag(CLI::App& app, const std::string& name, bool& value, const std::string& description) {
  return app.add_flag(name, value, description)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// A whole number of at least `least`, or RunError naming the option.
int wholeNumber(const std::string& option, const std::string& text, int least) {
  // std::stoi stops at the first character that does not fit and leaves the number of characters
  // read in `used`: "3.5" gives 3 with 1 of 3 read, and is refused. Text without a number or out
  // of int range throws, which leaves `used` at 0. Empty text needs its own test, because there 0
  // read equals the size.
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || value < least) {
    throw RunError(option + ": \"" + text + "\" is not a whole number of at least " + std::to_string(least));
  }
  return value;
}

// The missing answers as a usage error listing them all.
void requireAnswers(const RunAnswers& answers, const std::vector<std::string>& sweptNames,
                    const std::vector<std::string>& alsoMissing = {}) {
  std::vector<std::string> missing = missingAnswers(answers, sweptNames);
  missing.insert(missing.end(), alsoMissing.begin(), alsoMissing.end());
  if (missing.empty()) return;
  std::string list;
  for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
  // A ValidationError is a CLI::ParseError, so runSubcommand reports missing answers with the
  // usage status, while a bad value, thrown as RunError, ends with status 1.
  throw CLI::ValidationError("missing options: " + list);
}

// --- run -------------------------------------------------------------------------------

struct RunLine {
  // CLI11 writes some members of `options` directly; the texts below wait for finishRun. Their
  // defaults are texts too, so an option left out takes the same conversion as a typed one.
  RunOptions options;
  std::string detector = "C";
  std::string pictures = "png,svg";
  std::string threads = "0";
  std::string tables;
};

// CLI11 keeps references to the members of `line`, so `line` must stay in place until the command
// has been parsed.
void addRunOptions(CLI::App& command, RunLine& line) {
  RunOptions& o = line.options;
  // The law options come before the parameter options: addParameterOptions looks up --detector by
  // name to make --input exclude it.
  addLawOptions(command, o.answers, line.detector);
  addParameterOptions(command, o.answers);
  addCountOptions(command, o.answers);
  command.add_option("--out", o.outDir, "folder for the files and pictures, made when missing (default: .)")
      ->option_text("DIR");
  command.add_option("--pictures", line.pictures, "picture formats: png, svg, pdf in any combination, or none "
                                                 "(default png,svg)")
      ->option_text("LIST");
  command.add_option("--tables", line.tables, "also write profile.csv, outline.csv, wall_points.csv and "
                                             "cells.csv (csv is the one form)")
      ->option_text("csv");
  command.add_option("--threads", line.threads, "worker threads of the run (default 0: all cores)")
      ->option_text("N");
  addFlag(command, "--json", o.json, "a JSON object instead of the result line");
  addFlag(command, "--literal", o.literal, "the step-by-step reference searches and drawing");
}

// `run --out result.csv` would make a folder named like a file: refused unless that folder
// is already there.
void checkRunFolderName(const std::string& dir) {
  static constexpr const char* kFileSuffixes[] = {".csv", ".json", ".txt", ".dat", ".png", ".svg", ".pdf"};
  std::string suffix = std::filesystem::path(dir).extension().string();
  // Lower case lets ".CSV" match as well; the unsigned char matters because std::tolower is
  // undefined for negative values.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
  std::error_code error;
  // With the error code, a path that cannot be examined does not throw here but counts as no
  // folder and goes on to the suffix test.
  if (std::filesystem::is_directory(dir, error)) return;
  for (const char* fileSuffix : kFileSuffixes) {
    if (suffix == fileSuffix) {
      throw RunError("--out: " + dir + " is named like a file; run writes its files into a folder (such as results/)");
    }
  }
}

// The order matters: finishAnswers applies the defaults before requireAnswers looks for gaps, and
// checkAnswers sees the answers once none is missing. The result is a copy, so `line` keeps its
// texts.
RunOptions finishRun(RunLine& line) {
  RunOptions& o = line.options;
  checkRunFolderName(o.outDir);
  finishAnswers(o.answers, line.detector);
  requireAnswers(o.answers, {});
  checkAnswers(o.answers);
  o.pictureFormats = parsePictureFormats(line.pictures);
  o.threads = wholeNumber("--threads", line.threads, 0);
  // Empty text means that --tables was not given; a typed empty value is turned away earlier by
  // emptyValueOf.
  if (!line.tables.empty() && line.tables != "csv") throw RunError("--tables: \"" + line.tables + "\" is not csv");
  o.tablesCsv = line.tables == "csv";
  return o;
}

CommandAction registerRun(CLI::App& command) {
  // Parsing writes into *line after this function has returned. The shared pointer captured by the
  // action keeps it alive until then and through the run.
  auto line = std::make_shared<RunLine>();
  addRunOptions(command, *line);
  command.footer(
      "One run without the dialogue: the dialogue's files and pictures in DIR and the result line\n"
      "flag=1 major_um=.. minor_um=.. depth_um=.. (or --json). Give --energy, --time, --vb and --angle,\n"
      "or --input with an INPUT.DAT.");
  return [line](const CommandContext& context) { return runCommand(finishRun(*line), context); };
}

// --- sweep -----------------------------------------------------------------------------

// The swept options, in the order their values vary (the last fastest).
const char* const kSweptOptions[] = {"--energy", "--time", "--vb", "--angle"};

// grids[k] belongs to kSweptOptions[k]; an empty text means that this option is not swept.
struct SweepLine {
  SweepOptions options;
  std::string detector = "C";
  std::string grids[4];
  std::string threads = "0";
  std::string shard = "0/1";
};

// "2/8" gives index 2 of 8, that is combinations 2, 10, 18 and so on; "8/8" is refused. The split
// is at the first slash, so "1/2/3" leaves "2/3" as the count, which wholeNumber refuses.
void parseShard(SweepOptions& o, const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) throw RunError("--shard: \"" + text + "\" is not I/N");
  o.shardCount = wholeNumber("--shard", text.substr(slash + 1), 1);
  o.shardIndex = wholeNumber("--shard", text.substr(0, slash), 0);
  if (o.shardIndex >= o.shardCount) throw RunError("--shard: I must lie in 0 to N-1, not " + text);
}

void addSweepOptions(CLI::App& command, SweepLine& line) {
  SweepOptions& o = line.options;
  addLawOptions(command, o.fixed, line.detector);
  // In the order of kSweptOptions, since the loop below uses one index for option, grid text and
  // unit.
  const char* const units[] = {"MeV", "h", "um/h", "degrees from the surface"};
  for (int k = 0; k < 4; ++k) {
    command.add_option(kSweptOptions[k], line.grids[k],
                       std::string(units[k]) + ": a value, start:stop:step (stop included) or a comma list")
        ->option_text("GRID");
  }
  addCountOptions(command, o.fixed);
  command.add_option("--out", o.outFile, "the CSV file (its folder made when missing), or - for standard output")
      ->option_text("FILE.csv");
  addFlag(command, "--optics", o.optics, "trace the light too: the mean_brightness column");
  command.add_option("--threads", line.threads, "threads (default 0: all cores)")->option_text("N");
  command.add_option("--shard", line.shard, "compute combinations I, I+N, I+2N, ... only (default 0/1)")
      ->option_text("I/N");
}

SweepOptions finishSweep(SweepLine& line) {
  SweepOptions& o = line.options;
  // The options given a grid are named to requireAnswers and checkAnswers, because their values go
  // into o.axes and o.fixed has none for them.
  std::vector<std::string> swept;
  for (int k = 0; k < 4; ++k)
    if (!line.grids[k].empty()) swept.emplace_back(kSweptOptions[k]);
  finishAnswers(o.fixed, line.detector);
  // --out has no default here and is not one of the answers, so it is added by hand to appear in
  // the same message as the other missing options.
  requireAnswers(o.fixed, swept, o.outFile.empty() ? std::vector<std::string>{"--out"} : std::vector<std::string>{});
  // `line` outlives this call; without the clear, a second call would append the axes again.
  o.axes.clear();
  // Grids are parsed after the check for missing options, so a gap is reported before a malformed
  // grid. Skipping the empty ones keeps the order energy, time, rate, angle.
  for (int k = 0; k < 4; ++k)
    if (!line.grids[k].empty()) o.axes.push_back(parseSweepAxis(kSweptOptions[k], line.grids[k]));
  checkAnswers(o.fixed, swept);
  o.threads = wholeNumber("--threads", line.threads, 0);
  parseShard(o, line.shard);
  return o;
}

CommandAction registerSweep(CLI::App& command) {
  auto line = std::make_shared<SweepLine>();
  addSweepOptions(command, *line);
  command.footer(
      "One CSV row per combination of the grids, energy outermost and angle fastest, in an order\n"
      "that does not depend on the threads. Only shard 0 writes the header row.");
  return [line](const CommandContext& context) { return sweepCommand(finishSweep(*line), context); };
}

// --- the dialogue ----------------------------------------------------------------------

struct DialogueLine {
  DialogueOptions options;
  CLI::Option* window = nullptr;
  CLI::Option* noWindow = nullptr;
  // Kept so that runCommandLine can see after parsing whether a dialogue option was typed together
  // with a subcommand.
  std::vector<CLI::Option*> all;
};

// The callbacks hold a reference to `line` and run during parsing, so it must neither move nor end
// before that. If neither window flag is given, options.form keeps its initial value.
void addDialogueOptions(CLI::App& app, DialogueLine& line) {
  line.window = app.add_flag_callback(
      "--window", [&line] { line.options.form = DialogueOptions::Form::kWindow; },
      "the dialogue in a desktop window (the default with a display and typed answers)");
  line.noWindow = app.add_flag_callback(
      "--no-window", [&line] { line.options.form = DialogueOptions::Form::kTerminal; },
      "the dialogue on standard input and output");
  // CLI11 records an exclusion on both options, so one call covers either order on the command
  // line.
  line.window->excludes(line.noWindow);
  line.all = {line.window, line.noWindow,
              addFlag(app, "--no-wait", line.options.noWait, "skip every timed pause"),
              addFlag(app, "--literal", line.options.literal, "the step-by-step reference searches and drawing")};
}

// A command line that cannot be parsed: one line, the help named.
int usageError(const std::string& command, const std::string& message) {
  std::string text = message;
  std::replace(text.begin(), text.end(), '\n', ' ');
  // Flushing first keeps earlier output ahead of the error when both streams go to the same place.
  std::cout.flush();
  std::cerr << command << ": " << printableText(text) << " (" << command << " --help lists the options)\n";
  return kUsageStatus;
}

// CLI11's message, or a plainer one for an unknown argument and a repeated option.
std::string usageMessage(const CLI::App& app, const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    std::string list;
    for (const std::string& arg : app.remaining()) list += (list.empty() ? "" : " ") + arg;
    return "unknown option or argument: " + list;
  }
  // A repeated option is looked for whatever the error was: "--planes 5 --planes 7" gives
  // "--planes is given 2 times; each option once".
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 1) return option->get_name() + " is given " + std::to_string(option->count()) + " times; each option once";
  }
  return e.what();
}

// The action still validates option texts, so a CLI::ParseError can arrive here, long after
// parsing; it gets the usage status, RunError and lack of memory get 1. Other exceptions pass on
// to the caller.
int runSubcommand(CLI::App& sub, const CommandAction& action, const CommandContext& context) {
  const std::string command = std::string(kProgram) + " " + sub.get_name();
  try {
    return action(context);
  } catch (const CLI::ParseError& e) {
    return usageError(command, e.what());
  } catch (const RunError& e) {
    std::cout.flush();
    std::cerr << command << ": " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << command << ": out of memory\n";
    return 1;
  }
}

}  // namespace

// Built on the first call and shared afterwards. runCommandLine registers the entries in this
// order and compares the first argument with their names.
const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> table = {
      {"run", "one run without the dialogue: the same files and pictures, a result line or JSON", registerRun},
      {"sweep", "a CSV table of track parameters over grids of energy, time, rate and angle", registerSweep},
      {"invert", "the energy and angle of particles from measured track openings", registerInvert},
      {"fit", "the constants of an etch-rate law from tracks of known energy and angle", registerFit},
      {"expose", "the tracks a radiation field leaves on a detector: calibration factor, tracks, histograms",
       registerExpose},
      {"image", "synthetic microscope fields of view of etched tracks, with labels and truth", registerImage},
  };
  return table;
}

void addLawOptions(CLI::App& command, RunAnswers& a, std::string& detector) {
  command.add_option("--detector", detector, "C: CR-39 (default), M: the second material (law M, no --law)")
      ->option_text("C|M");
  command.add_option("--law", a.law,
                     std::string("the CR-39 etch-rate law (default ") + DefaultAnswers::kLaw +
                         "); table:FILE a CSV residual_range_um,V (rows rising, V >= 1), a monotone cubic "
                         "between rows, held at the last row's V beyond it and at the first's below it")
      ->option_text("1..5|table:FILE");
  command.add_option("--constants", a.constants, "own constants of law 1 (A1,...,A5) or law 2 (A1,...,A4)")
      ->option_text("A1,A2,...");
}

void addCountOptions(CLI::App& command, RunAnswers& a) {
  command.add_option("--planes", a.planes, std::string("horizontal planes (at least 2; default ") +
                                               DefaultAnswers::kPlanes + ")")
      ->option_text("N");
  command.add_option("--points", a.points, std::string("points per plane (at least 2; default ") +
                                               DefaultAnswers::kPoints + ")")
      ->option_text("N");
  command.add_option("--fineness", a.fineness, std::string("profile: 1 very fine, 2 medium, 3 coarse (default ") +
                                                   DefaultAnswers::kFineness + ")")
      ->option_text("1|2|3");
}

// The values are bound as text, so an empty string later tells finishAnswers that the option was
// not given.
void addParameterOptions(CLI::App& command, RunAnswers& a) {
  CLI::Option* energy = command.add_option("--energy", a.energy, "alpha-particle energy [MeV], above 0")
                            ->option_text("MeV");
  CLI::Option* time = command.add_option("--time", a.etchTime, "etching time [h], above 0")->option_text("H");
  CLI::Option* rate = command.add_option("--vb", a.bulkRate, "bulk etch rate [um/h], above 0")->option_text("UM_PER_H");
  CLI::Option* angle = command.add_option("--angle", a.angle, "incidence angle from the surface [degrees], in (0, 90]")
                           ->option_text("DEG");
  CLI::Option* input = command.add_option("--input", a.inputFile,
                                          "an INPUT.DAT with the detector, energy, time, rate and angle")
                           ->option_text("FILE");
  for (CLI::Option* given : {energy, time, rate, angle}) input->excludes(given);
  // The lookup gives null for a command without --detector. If the law options were added after
  // this call, the exclusion would be missing without an error.
  if (CLI::Option* detector = command.get_option_no_throw("--detector")) input->excludes(detector);
}

void finishAnswers(RunAnswers& a, const std::string& detector) {
  setAnswer(a, "--detector", detector);
  const std::pair<const char*, std::string*> texts[] = {
      {"--law", &a.law},       {"--constants", &a.constants}, {"--energy", &a.energy}, {"--time", &a.etchTime},
      {"--vb", &a.bulkRate},   {"--angle", &a.angle},         {"--planes", &a.planes}, {"--points", &a.points},
      {"--fineness", &a.fineness}};
  // The pointers lead into `a` itself, so setAnswer gets a copy of the text, not a reference to a
  // field it may be writing. Empty texts are skipped and left to applyDefaultAnswers.
  for (const auto& [option, text] : texts) {
    if (!text->empty()) setAnswer(a, option, std::string(*text));
  }
  applyDefaultAnswers(a);
  checkConstantCount(a);
}

namespace {

// "--energy=" with nothing after it (CLI11 would take the next argument as its value), or
// "--energy" followed by an empty argument.
std::string emptyValueOf(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--energy=" matches because its first '=' is also its last character; "--law=table:x=" does
    // not, since a value stands before the final '='. The size test leaves out a bare "--=".
    if (arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      return arg.substr(0, arg.size() - 1) + ": an empty value";
    }
    // An option that already has its value after '=' does not claim the empty argument behind it,
    // so that case is left to CLI11.
    if (arg.empty() && i > 0 && args[i - 1].starts_with("--") && args[i - 1].find('=') == std::string::npos) {
      return args[i - 1] + ": an empty value";
    }
  }
  return "";
}

}  // namespace

// CLI11 copies the defaults into an option when it is added, so this has to run before the options
// are declared.
void refuseRepeats(CLI::App& app) { app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw); }

void parseOptions(CLI::App& command, std::vector<std::string> args) {
  // Must come before the reversal: emptyValueOf looks at the argument in front of an empty one.
  if (const std::string empty = emptyValueOf(args); !empty.empty()) throw RunError(empty);
  std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
  try {
    // parse uses up the vector it is given, which is why `args` is taken by value. CLI11's help
    // request is a ParseError as well, so --help ends as a RunError here.
    command.parse(args);
  } catch (const CLI::ParseError& e) {
    throw RunError(e.what());
  }
}

RunOptions parseRunOptions(const std::vector<std::string>& args) {
  CLI::App command;
  refuseRepeats(command);
  RunLine line;
  addRunOptions(command, line);
  parseOptions(command, args);
  // The second conversion is for finishRun, whose requireAnswers throws a CLI11 error; callers
  // then meet bad options as RunError alone.
  try {
    return finishRun(line);
  } catch (const CLI::ParseError& e) {
    throw RunError(e.what());
  }
}

// Works as parseRunOptions does, with `line` living until finishSweep has read it.
SweepOptions parseSweepOptions(const std::vector<std::string>& args) {
  CLI::App command;
  refuseRepeats(command);
  SweepLine line;
  addSweepOptions(command, line);
  parseOptions(command, args);
  try {
    return finishSweep(line);
  } catch (const CLI::ParseError& e) {
    throw RunError(e.what());
  }
}

int runCommandLine(int argc, char** argv) {
  CLI::App app("The etched track of an alpha particle in a solid-state nuclear track detector.\n"
               "Without a subcommand: the dialogue in the current folder (INPUT.DAT or the keyboard).",
               kProgram);
  refuseRepeats(app);
  app.set_version_flag("--version", versionLine(), "the version and the git commit it was built from");
  DialogueLine dialogue;
  addDialogueOptions(app, dialogue);
  std::vector<std::pair<CLI::App*, CommandAction>> commands;
  for (const Subcommand& s : subcommands()) {
    CLI::App* sub = app.add_subcommand(s.name, s.summary);
    // Before registerOptions, so that the options of the subcommand take over the policy.
    refuseRepeats(*sub);
    commands.emplace_back(sub, s.registerOptions(*sub));
  }
  app.require_subcommand(0, 1);
  app.footer("Exit status: 0 a complete run (also no track, or own constants refused), 1 bad input or a\n"
             "failed file, 2 a command line that cannot be parsed. KORVANDELITE_DATA names another data folder.");
  // Looked for ahead of CLI11, which would take the next argument as the value. With argc 0,
  // std::min keeps the start of the range from passing its end.
  if (const std::string empty = emptyValueOf(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
      !empty.empty()) {
    // Nothing is parsed yet, so the subcommand is recognised by its name as the first argument:
    // "run --energy=" is reported under "korvandelite run".
    const bool command = argc > 1 && std::any_of(subcommands().begin(), subcommands().end(),
                                                 [&](const Subcommand& s) { return std::string(argv[1]) == s.name; });
    return usageError(command ? std::string(kProgram) + " " + argv[1] : kProgram, empty);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A subcommand counts as parsed once its name was reached, even if its options then failed, so
    // the message can name it and search its options.
    for (auto& [sub, action] : commands)
      if (sub->parsed()) return usageError(std::string(kProgram) + " " + sub->get_name(), usageMessage(*sub, e));
    return usageError(kProgram, usageMessage(app, e));
  }
  CommandContext context{findDataDir(argv[0]), std::vector<std::string>(argv, argv + argc), terminalProgress()};
  for (auto& [sub, action] : commands) {
    if (!sub->parsed()) continue;
    // CLI11 accepts "--no-wait run", as the flag belongs to the program itself. It is refused
    // here, since the action is not handed the dialogue's options and the flag would have no
    // effect.
    for (const CLI::Option* option : dialogue.all) {
      if (option->count() > 0) {
        return usageError(kProgram, option->get_name() + " is an option of the dialogue, not of " + sub->get_name());
      }
    }
    return runSubcommand(*sub, action, context);
  }
  // Reached when no subcommand was parsed; require_subcommand(0, 1) allows for that.
  return startDialogue(argv[0], dialogue.options);
}

}  // namespace korv
