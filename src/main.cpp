// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/scripted_run.h"
#include "driver/sweep.h"
#include "driver/trag52.h"
#include "window/platform.h"
#include "window/run_error.h"

namespace {

constexpr const char* kUsage =
    "usage: korvandelite [--no-wait]\n"
    "         the dialogue in the current folder: parameters from INPUT.DAT or the keyboard,\n"
    "         the etch-rate law, track formation, the optics and the track appearance;\n"
    "         --no-wait skips every timed pause\n"
    "       korvandelite run (--detector C|M --energy MeV --time h --vb um/h --angle deg | --input FILE)\n"
    "         [--law 1..5 [--constants A1,A2,...]] --planes N --points N --fineness 1|2|3\n"
    "         [--out DIR] [--pictures png,svg,pdf|none] [--json]\n"
    "         one run without the dialogue, the same files and pictures in DIR\n"
    "       korvandelite sweep --energy GRID --time GRID --vb GRID --angle GRID (each a value,\n"
    "         start:stop:step or a comma list) [--detector ..] [--law ..] --planes N --points N\n"
    "         --fineness 1|2|3 --out FILE.csv [--optics] [--threads N] [--shard I/N]\n"
    "         a table of track parameters over the grid, one CSV row per combination\n";

int runDialogue(const char* argv0, bool noWait, bool literal) {
  korv::WindowOptions options;
  options.noWait = noWait;
  options.literalDrawing = literal;
  korv::Window window(options);
  korv::FreeFormatReader keyboard(std::cin, "keyboard");
  keyboard.setEcho([&window](const std::string& line) { window.echoInput(line); });
  korv::Platform platform{window, keyboard, ".", korv::findDataDir(argv0)};
  platform.scope.literal = literal;
  korv::RunParameters params;
  korv::TrackResults results;
  korv::Trag52(platform, params, results);
  return 0;
}

int runSubcommand(const std::string_view command, int argc, char** argv) {
  const std::vector<std::string> args(argv + 2, argv + argc);
  const std::filesystem::path dataDir = korv::findDataDir(argv[0]);
  return command == "run" ? korv::runCommand(args, dataDir) : korv::sweepCommand(args, dataDir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "run" || std::string_view(argv[1]) == "sweep")) {
    try {
      return runSubcommand(argv[1], argc, argv);
    } catch (const std::exception& e) {
      std::cerr << "korvandelite " << argv[1] << ": " << e.what() << "\n";
      return 1;
    }
  }
  bool noWait = false;
  bool literal = false;  // the reference searches: for timing them against the fast ones
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-wait") {
      noWait = true;
    } else if (arg == "--literal") {
      literal = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "korvandelite: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  try {
    return runDialogue(argv[0], noWait, literal);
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
