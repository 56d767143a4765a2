// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include "driver/trag52.h"
#include "window/platform.h"
#include "window/run_error.h"

namespace {

constexpr const char* kUsage =
    "usage: korvandelite [--no-wait]\n"
    "  Runs the dialogue in the current folder: parameters from INPUT.DAT or the keyboard,\n"
    "  the etch-rate law, track formation, the optics and the track appearance.\n"
    "  --no-wait   skip every timed pause (for scripted runs)\n";

int runDialogue(const char* argv0, bool noWait) {
  korv::WindowOptions options;
  options.noWait = noWait;
  korv::Window window(options);
  korv::FreeFormatReader keyboard(std::cin, "keyboard");
  keyboard.setEcho([&window](const std::string& line) { window.echoInput(line); });
  korv::Platform platform{window, keyboard, ".", korv::findDataDir(argv0)};
  korv::RunParameters params;
  korv::TrackResults results;
  korv::Trag52(platform, params, results);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool noWait = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-wait") {
      noWait = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "korvandelite: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  try {
    return runDialogue(argv[0], noWait);
  } catch (const korv::RunError& e) {
    std::cout.flush();
    std::cerr << "korvandelite: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "korvandelite: " << e.what() << "\n";
    return 1;
  }
}
