// A stored forward table on any bytes: either nothing, or a table over exactly the axes asked
// for whose nodes are all finite and not negative, with finer grids that each span a cell. The first byte of an input says whether
// its last 8 bytes are replaced by the checksum of the rest (bit 0), so that the fuzzer
// reaches the checks behind the checksum; the rest is the file.
#include <cmath>
#include <string>

#include "fuzz_target.h"
#include "inversion/table_cache.h"

namespace korv::fuzz {

void tableCache(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const bool seal = (data[0] & 1) != 0;
  std::string bytes = textOf(data + 1, size - 1);
  if (seal && bytes.size() >= sizeof(std::uint64_t)) {
    const std::size_t body = bytes.size() - sizeof(std::uint64_t);
    const std::uint64_t checksum = cachedTableChecksum(std::string_view(bytes).substr(0, body));
    bytes.replace(body, sizeof checksum, reinterpret_cast<const char*>(&checksum), sizeof checksum);
  }
  // The axes and key of the seeds (fuzz/corpus/table_cache).
  const TableAxis energy = tableAxis(2, 2.2, 0.1), angle = tableAxis(40, 42, 1);
  const std::optional<ForwardTable> t = parseCachedTable(bytes, "fuzz key", energy, angle);
  if (!t) return;
  if (t->energy.count != energy.count || t->energy.first != energy.first || t->energy.last != energy.last ||
      t->angle.count != angle.count || t->angle.first != angle.first || t->angle.last != angle.last) {
    fail("a table over other axes was taken");
  }
  if (t->nodes.size() != static_cast<std::size_t>(energy.count * angle.count)) fail("a table of the wrong node count");
  const auto checkValues = [](const ForwardTable& grid) {
    for (const TrackAxes& n : grid.nodes) {
      for (const float v : {n.majorAxis, n.minorAxis, n.depth}) {
        if (!std::isfinite(v) || v < 0) fail("a node value that is not finite or is negative was taken");
      }
    }
  };
  checkValues(*t);
  if (t->refined.size() != t->refinedCells.size()) fail("finer grids and their cells differ in number");
  const int cells = (energy.count - 1) * (angle.count - 1);
  for (std::size_t k = 0; k < t->refined.size(); ++k) {
    const ForwardTable& finer = t->refined[k];
    const int cell = t->refinedCells[k];
    if (cell < 0 || cell >= cells || (k > 0 && cell <= t->refinedCells[k - 1])) fail("a finer grid outside the table");
    const int i = cell / (angle.count - 1), j = cell % (angle.count - 1);
    if (finer.energy.first != energy.at(i) || finer.energy.last != energy.at(i + 1) || finer.angle.first != angle.at(j) ||
        finer.angle.last != angle.at(j + 1)) {
      fail("a finer grid that does not span its cell was taken");
    }
    if (finer.nodes.size() != static_cast<std::size_t>(finer.energy.count * finer.angle.count)) {
      fail("a finer grid of the wrong node count");
    }
    checkValues(finer);
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::tableCache)
