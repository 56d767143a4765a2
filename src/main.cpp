// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/scripted_run.h"
#include "driver/sweep.h"
#include "driver/inverse_commands.h"
#include "driver/dialogue.h"
#include "window/desktop_window.h"
#include "console/platform.h"
#include "model/run_error.h"

namespace {

constexpr const char* kUsage =
    "usage: korvandelite [--window | --no-window] [--no-wait]\n"
    "         the dialogue in the current folder: parameters from INPUT.DAT or the keyboard,\n"
    "         the etch-rate law, track formation, the optics and the track appearance;\n"
    "         --window: in a desktop window (the default when there is a display and the\n"
    "         input is a terminal), --no-window: on standard input and output;\n"
    "         --no-wait skips every timed pause\n"
    "       korvandelite run (--detector C|M --energy MeV --time h --vb um/h --angle deg | --input FILE)\n"
    "         [--law 1..5 [--constants A1,A2,...]] --planes N --points N --fineness 1|2|3\n"
    "         [--out DIR] [--pictures png,svg,pdf|none] [--json]\n"
    "         one run without the dialogue, the same files and pictures in DIR\n"
    "       korvandelite sweep --energy GRID --time GRID --vb GRID --angle GRID (each a value,\n"
    "         start:stop:step or a comma list) [--detector ..] [--law ..] --planes N --points N\n"
    "         --fineness 1|2|3 --out FILE.csv [--optics] [--threads N] [--shard I/N]\n"
    "         a table of track parameters over the grid, one CSV row per combination\n";

struct DialogueOptions {
  bool noWait = false;
  bool literal = false;  // the reference searches: for timing them against the fast ones
  enum class Form { kAuto, kWindow, kTerminal } form = Form::kAuto;
};

// Runs the dialogue on `input`; returns the message of a run that failed, else nothing.
std::optional<std::string> dialogue(const char* argv0, korv::Window& window, std::istream& input, bool literal) {
  try {
    korv::FreeFormatReader keyboard(input, "keyboard");
    keyboard.setEcho([&window](const std::string& line) { window.echoInput(line); });
    korv::Platform platform{window, keyboard, ".", korv::findDataDir(argv0)};
    platform.scope.literal = literal;
    korv::RunParameters params;
    korv::RunResults results;
    korv::runDialogue(platform, params, results);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("korvandelite: ") + e.what();
  }
}

int reportFailure(const std::string& message) {
  std::cout.flush();
  std::cerr << message << "\n";
  return 1;
}

korv::WindowOptions windowOptions(const DialogueOptions& options) {
  korv::WindowOptions w;
  w.noWait = options.noWait;
  w.literalDrawing = options.literal;
  return w;
}

// The desktop window is the default where a user sits at a display and types the answers.
bool wantsWindow(const DialogueOptions& options) {
  if (options.form != DialogueOptions::Form::kAuto) return options.form == DialogueOptions::Form::kWindow;
  return isatty(STDIN_FILENO) == 1 && korv::DesktopWindow::available();
}

int runInWindow(const char* argv0, const DialogueOptions& options, korv::DesktopWindow& desktop) {
  korv::Window window(windowOptions(options));
  window.attachDisplay(&desktop);
  return desktop.run(window, [&] {
    const std::optional<std::string> failure = dialogue(argv0, window, desktop.typedInput(), options.literal);
    if (desktop.closed()) return reportFailure("korvandelite: the window was closed during the run");
    if (!failure) return 0;
    window.echoInput(*failure);  // the user reads it before answering "Exit Window?"
    return reportFailure(*failure);
  });
}

int startDialogue(const char* argv0, const DialogueOptions& options) {
  if (wantsWindow(options)) {
    std::unique_ptr<korv::DesktopWindow> desktop;
    try {
      desktop = std::make_unique<korv::DesktopWindow>(windowOptions(options));
    } catch (const korv::RunError& e) {
      std::cerr << "korvandelite: " << e.what() << "\n";
      if (options.form == DialogueOptions::Form::kWindow) return 1;
      std::cerr << "korvandelite: the run goes on in the terminal\n";
    }
    if (desktop) return runInWindow(argv0, options, *desktop);
  }
  korv::Window window(windowOptions(options));
  const std::optional<std::string> failure = dialogue(argv0, window, std::cin, options.literal);
  return failure ? reportFailure(*failure) : 0;
}

int runSubcommand(const std::string_view command, int argc, char** argv) {
  const std::vector<std::string> args(argv + 2, argv + argc);
  const std::filesystem::path dataDir = korv::findDataDir(argv[0]);
  return command == "run" ? korv::runCommand(args, dataDir) : korv::sweepCommand(args, dataDir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "invert") return korv::invertMain(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "fit") return korv::fitMain(argc, argv);
  if (argc >= 2 && (std::string_view(argv[1]) == "run" || std::string_view(argv[1]) == "sweep")) {
    try {
      return runSubcommand(argv[1], argc, argv);
    } catch (const std::exception& e) {
      std::cerr << "korvandelite " << argv[1] << ": " << e.what() << "\n";
      return 1;
    }
  }
  DialogueOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-wait") {
      options.noWait = true;
    } else if (arg == "--literal") {
      options.literal = true;
    } else if (arg == "--window") {
      options.form = DialogueOptions::Form::kWindow;
    } else if (arg == "--no-window") {
      options.form = DialogueOptions::Form::kTerminal;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "korvandelite: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  return startDialogue(argv[0], options);
}
