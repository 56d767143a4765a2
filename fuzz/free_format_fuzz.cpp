// The free-format reader on any text: the first byte picks the fields of each read, the rest
// is the input. Every value it hands back is finite; bad input is a RunError.
#include <cmath>
#include <sstream>

#include "fuzz_target.h"
#include "io/free_format.h"
#include "model/run_error.h"

namespace korv::fuzz {

void freeFormat(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const unsigned pattern = data[0];
  std::istringstream in(textOf(data + 1, size - 1));
  FreeFormatReader reader(in, "fuzz");
  constexpr int kReads = 64;
  try {
    for (int r = 0; r < kReads; ++r) {
      float f = 0;
      double d = 0;
      int i = 0;
      char c = ' ';
      switch ((pattern >> (r % 4) * 2) & 3u) {
        case 0: reader.read({field(f, "f"), field(d, "d")}); break;
        case 1: reader.read({field(i, "i"), field(c, "c")}); break;
        case 2: reader.read({field(c, "c"), field(f, "f"), field(i, "i"), field(d, "d")}); break;
        default:
          if (r % 8 == 3) reader.rewind();
          reader.skipLine("fuzz pause");
          break;
      }
      if (!std::isfinite(f) || !std::isfinite(d)) fail("a read gave a value that is not finite");
    }
  } catch (const RunError&) {
  }
  // The token parser on its own, on the first line.
  const std::string text = textOf(data + 1, size - 1);
  double value = 0;
  if (parseFreeNumber(text.substr(0, text.find('\n')), value) && !std::isfinite(value)) {
    fail("parseFreeNumber accepted a value that is not finite");
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::freeFormat)
