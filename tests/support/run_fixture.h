// A run's platform for tests: a silent window, typed answers from a string, a temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "io/free_format.h"
#include "console/platform.h"
#include "console/window.h"

namespace korv::testing {

// The whole text of `file` ("" when there is none).
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder, removed with the fixture.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("korv-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

// Everything a run needs, with `answers` as the typed input.
struct RunFixture {
  explicit RunFixture(const std::string& answers) : input(answers) {
    WindowOptions options;
    options.noWait = true;
    options.console = &console;
    options.pictureDir = dir.path();
    window = std::make_unique<Window>(options);
    keyboard = std::make_unique<FreeFormatReader>(input, "keyboard");
    platform = std::make_unique<Platform>(
        Platform{*window, *keyboard, dir.path(), std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data"});
  }
  std::string transcript() const { return console.str(); }

  TempDir dir;
  std::istringstream input;
  std::ostringstream console;
  std::unique_ptr<Window> window;
  std::unique_ptr<FreeFormatReader> keyboard;
  std::unique_ptr<Platform> platform;
};

}  // namespace korv::testing
