// BE.DAT on any text: the record count and the read-back on a stream, then the track
// appearance drawn from the file (the first byte gives the points per intersection and
// whether the optics claims to have written records). A RunError is the only way out.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "appearance/track_appearance.h"
#include "fuzz_target.h"
#include "model/run_error.h"
#include "optics/brightness_file.h"

namespace korv::fuzz {

void beDat(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const int P = data[0] & 0x1F;
  const int written = (data[0] & 0x20) ? 1 + (data[0] >> 6) : -1;
  const std::string text = textOf(data + 1, size - 1);

  const int count = countBrightnessRecords(text);
  if (count < 0) fail("a negative record count");
  std::istringstream stream(text);
  std::vector<BrightnessRecord> fromStream;
  std::string streamError;
  try {
    fromStream = readBrightnessRecords(stream, count);
    if (fromStream.size() != static_cast<std::size_t>(count)) {
      fail("the read-back gave another number of records than counted");
    }
  } catch (const RunError& e) {
    streamError = e.what();
  }
  std::vector<BrightnessRecord> fromText;
  std::string textError;
  try {
    fromText = readBrightnessRecords(std::string_view(text), count);
  } catch (const RunError& e) {
    textError = e.what();
  }
  if (textError != streamError) fail("the text read ends otherwise than the stream read");
  if (fromText.size() != fromStream.size() ||
      (!fromText.empty() &&
       std::memcmp(fromText.data(), fromStream.data(), fromText.size() * sizeof(BrightnessRecord)) != 0)) {
    fail("the text read gives other records than the stream read");
  }

  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korv-fuzz-be-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "BE.DAT", std::ios::binary | std::ios::trunc) << text;
  std::ostringstream console;
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  Window window(options);
  Platform platform{window, dir, dir};
  int cellCount = 0;
  try {
    drawAppearance(platform, cellCount, P, 8.0f, written);
  } catch (const RunError&) {
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::beDat)
