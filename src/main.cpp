// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/scripted_run.h"
#include "driver/sweep.h"
#include "driver/dialogue.h"
#include "window/desktop_window.h"
#include "console/platform.h"
#include "io/run_lock.h"
#include "io/temporary_files.h"
#include "model/printable_text.h"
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
  std::cerr << korv::printableText(message) << "\n";
  return 1;
}

// A run whose results were written to standard output has not succeeded until they all
// arrived there (a full disk, a closed pipe).
int finishStandardOutput(int status, std::string_view program) {
  errno = 0;
  std::cout.flush();
  if (std::cout) return status;
  const int error = errno;
  std::cerr << program << ": standard output: write failed" << (error != 0 ? ": " : "")
            << (error != 0 ? std::strerror(error) : "") << "\n";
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
  // The dialogue writes its files in the current folder: one run there at a time.
  std::optional<korv::RunLock> lock;
  try {
    lock.emplace(korv::RunLock::ofFolder("."));
  } catch (const korv::RunError& e) {
    return reportFailure(std::string("korvandelite: ") + e.what());
  }
  if (wantsWindow(options)) {
    std::unique_ptr<korv::DesktopWindow> desktop;
    try {
      desktop = std::make_unique<korv::DesktopWindow>(windowOptions(options));
    } catch (const korv::RunError& e) {
      std::cerr << "korvandelite: " << korv::printableText(e.what()) << "\n";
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
  korv::LiveTemporaryFiles::installSignalHandlers();
  if (argc >= 2 && (std::string_view(argv[1]) == "run" || std::string_view(argv[1]) == "sweep")) {
    const std::string program = std::string("korvandelite ") + argv[1];
    try {
      return finishStandardOutput(runSubcommand(argv[1], argc, argv), program);
    } catch (const std::exception& e) {
      return reportFailure(program + ": " + e.what());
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
      return finishStandardOutput(0, "korvandelite");
    } else {
      std::cerr << "korvandelite: unknown option " << korv::printableText(arg) << "\n" << kUsage;
      return 2;
    }
  }
  return finishStandardOutput(startDialogue(argv[0], options), "korvandelite");
}
