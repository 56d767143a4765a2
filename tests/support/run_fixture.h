// A run's platform for tests: a silent window, typed answers from a string, a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "console/platform.h"
#include "console/window.h"
#include "dialogue/keyboard_questions.h"
#include "io/free_format.h"
#include "support/temp_dir.h"

namespace korv::testing {

// Everything a run needs: a window that never waits and writes its console into a string,
// `answers` as the typed input, a working folder of its own that also receives the pictures,
// and the program's data folder; `labelledScaleBars` as for the pictures of `run`.
struct RunFixture {
  explicit RunFixture(const std::string& answers = "", bool labelledScaleBars = false) : input(answers) {
    WindowOptions options;
    options.noWait = true;
    options.labelledScaleBars = labelledScaleBars;
    options.console = &console;
    options.pictureDir = dir.path();
    window = std::make_unique<Window>(options);
    keyboard = std::make_unique<FreeFormatReader>(input, "keyboard");
    questions = std::make_unique<KeyboardQuestions>(*window, *keyboard);
    platform = std::make_unique<Platform>(
        Platform{*window, dir.path(), std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data"});
  }
  std::string transcript() const { return console.str(); }

  TempDir dir;
  std::istringstream input;
  std::ostringstream console;
  std::unique_ptr<Window> window;
  std::unique_ptr<FreeFormatReader> keyboard;
  std::unique_ptr<KeyboardQuestions> questions;  // track formation's questions at that keyboard
  std::unique_ptr<Platform> platform;
};

}  // namespace korv::testing
