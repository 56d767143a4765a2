// The dialogue started from the command line: in the desktop window or in the terminal.
#include "dialogue/dialogue_start.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/platform.h"
#include "dialogue/dialogue.h"
#include "io/run_lock.h"
#include "model/printable_text.h"
#include "model/run_error.h"
#include "window/desktop_window.h"

namespace korv {
namespace {

// Runs the dialogue on `input`; returns the message of a run that failed, else nothing.
std::optional<std::string> dialogue(const char* argv0, Window& window, std::istream& input, bool literal) {
  try {
    FreeFormatReader keyboard(input, "keyboard");
    keyboard.setEcho([&window](const std::string& line) { window.echoInput(line); });
    keyboard.setNote([](const std::string& note) {
      std::cout.flush();  // the note follows the console lines before it
      std::cerr << "korvandelite: note: " << printableText(note) << "\n";
    });
    Platform platform{window, ".", findDataDir(argv0)};
    platform.scope.literal = literal;
    RunParameters params;
    RunResults results;
    // A law refused by its vetting ("Stop - Program terminated.") ends as a completed run
    // does, with status 0; it wrote no data file, so there is nothing to note about one.
    if (runDialogue(platform, keyboard, params, results) == RunEnd::kStopped) return std::nullopt;
    std::cout.flush();
    for (const std::string& notice : results.notices) {
      std::cerr << "korvandelite: " << printableText(notice) << "\n";
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("korvandelite: ") + e.what();
  }
}

int reportFailure(const std::string& message) {
  std::cout.flush();
  std::cerr << printableText(message) << "\n";
  return 1;
}

WindowOptions windowOptions(const DialogueOptions& options) {
  WindowOptions w;
  w.noWait = options.noWait;
  w.literalDrawing = options.literal;
  return w;
}

// The desktop window is the default where a user sits at a display and types the answers.
bool wantsWindow(const DialogueOptions& options) {
  if (options.form != DialogueOptions::Form::kAuto) return options.form == DialogueOptions::Form::kWindow;
  return isatty(STDIN_FILENO) == 1 && DesktopWindow::available();
}

int runInWindow(const char* argv0, const DialogueOptions& options, DesktopWindow& desktop) {
  Window window(windowOptions(options));
  window.attachDisplay(&desktop);
  return desktop.run(window, [&] {
    const std::optional<std::string> failure = dialogue(argv0, window, desktop.typedInput(), options.literal);
    if (desktop.closed()) return reportFailure("korvandelite: the window was closed during the run");
    if (!failure) return 0;
    window.echoInput(*failure);  // the user reads it before answering "Exit Window?"
    return reportFailure(*failure);
  });
}

}  // namespace

int startDialogue(const char* argv0, const DialogueOptions& options) {
  // The dialogue writes its files in the current folder: one run there at a time.
  std::optional<RunLock> lock;
  try {
    lock.emplace(RunLock::ofFolder("."));
  } catch (const RunError& e) {
    return reportFailure(std::string("korvandelite: ") + e.what());
  }
  if (wantsWindow(options)) {
    std::unique_ptr<DesktopWindow> desktop;
    try {
      desktop = std::make_unique<DesktopWindow>(windowOptions(options));
    } catch (const RunError& e) {
      std::cerr << "korvandelite: " << printableText(e.what()) << "\n";
      if (options.form == DialogueOptions::Form::kWindow) return 1;
      std::cerr << "korvandelite: the run goes on in the terminal\n";
    }
    if (desktop) return runInWindow(argv0, options, *desktop);
  }
  Window window(windowOptions(options));
  const std::optional<std::string> failure = dialogue(argv0, window, std::cin, options.literal);
  return failure ? reportFailure(*failure) : 0;
}

}  // namespace korv
