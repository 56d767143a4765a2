// A stored forward table on any bytes: either nothing, or a table over exactly the axes asked
// for whose nodes are all finite and not negative. The first byte of an input says whether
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
  for (const TrackAxes& n : t->nodes) {
    for (const float v : {n.majorAxis, n.minorAxis, n.depth}) {
      if (!std::isfinite(v) || v < 0) fail("a node value that is not finite or is negative was taken");
    }
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::tableCache)
