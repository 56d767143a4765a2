// The shipped alpha emitters (data/alpha_emitters.toml): lines and half-lives by nuclide.
#include "exposure/emitters.h"

#include <cmath>
#include <sstream>

#include "exposure/toml_value.h"
#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Accepts a whole number as well as a decimal one, so that `yield = 1` in the file reads as 1.0;
// `where` is the prefix the error message opens with.
double numberOf(const TomlValue& v, const std::string& where) {
  if (v.is_floating()) return v.as_floating();
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  throw RunError(where + ": not a number");
}

}  // namespace

std::filesystem::path emittersFile(const std::filesystem::path& dataDir) { return dataDir / "alpha_emitters.toml"; }

// Works all or nothing: the first bad entry throws, so a caller never gets part of the list.
std::vector<Emitter> loadEmitters(const std::filesystem::path& dataDir) {
  const std::filesystem::path file = emittersFile(dataDir);
  std::istringstream text(readInputFile(file));
  TomlValue root;
  try {
    // An ordered table keeps the nuclides in name order whatever the file's order.
    root = toml::parse<toml::discard_comments, std::map, std::vector>(text, file.string());
  } catch (const std::exception& e) {
    // Only the first line of the parser's message is kept; without a line break find gives npos
    // and substr takes the whole text.
    std::string first = e.what();
    throw RunError(file.string() + ": " + first.substr(0, first.find('\n')));
  }
  std::vector<Emitter> emitters;
  for (const auto& [name, entry] : root.as_table()) {
    const std::string where = file.string() + ": " + name;
    if (!entry.is_table() || !entry.contains("lines") || !entry.at("lines").is_array()) {
      throw RunError(where + ": an emitter needs lines = [{ energy_MeV = ..., yield = ... }, ...]");
    }
    // An entry without half_life_s keeps 0, the same value a source given by its energy has.
    Emitter e{name, entry.contains("half_life_s") ? numberOf(entry.at("half_life_s"), where + ": half_life_s") : 0, {}};
    for (const auto& line : entry.at("lines").as_array()) {
      if (!line.is_table() || !line.contains("energy_MeV") || !line.contains("yield")) {
        throw RunError(where + ": each line needs energy_MeV and yield");
      }
      AlphaLine a{numberOf(line.at("energy_MeV"), where + ": energy_MeV"), numberOf(line.at("yield"), where + ": yield")};
      // Written as !(x > 0) so that NaN is refused too; infinity passes that comparison and needs
      // its own test.
      if (!(a.energy > 0) || !std::isfinite(a.energy)) throw RunError(where + ": energy_MeV is not above 0");
      if (!(a.yield > 0 && a.yield <= 1)) throw RunError(where + ": yield is not in (0, 1]");
      e.lines.push_back(a);
    }
    // readers of the configuration take an empty line list to mean that no emitter matched, so
    // none may leave here without lines.
    if (e.lines.empty()) throw RunError(where + ": no lines");
    emitters.push_back(std::move(e));
  }
  return emitters;
}

}  // namespace korv
