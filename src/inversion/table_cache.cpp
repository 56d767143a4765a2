// The forward tables kept between runs in the user's cache folder.
#include "inversion/table_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

#include "io/file_digest.h"
#include "io/program_digest.h"
#include "io/temporary_file.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "program_version_values.h"
#include "track/range_table.h"

namespace korv {
namespace {

constexpr char kMagic[] = "KORVANDELITE FORWARD TABLE 3\n";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// A key or table larger than this is taken for a damaged file.
constexpr uint32_t kMaxKeyLength = 1 << 16;
constexpr int kMaxNodesPerAxis = 1 << 16;
constexpr std::size_t kAxisBytes = sizeof(int32_t) + 2 * sizeof(double);
constexpr std::size_t kNodeBytes = 1 + 3 * sizeof(float);
// Nodes per axis at which a table read from the cache is checked against the forward model
// (first, middle and last: a table of another model differs at once).
constexpr int kCheckedNodesPerAxis = 3;

uint64_t fnv1a(const char* data, size_t size, uint64_t hash = 14695981039346656037ull) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// A double as its exact hexadecimal text.
std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Reader {
  std::string_view bytes;
  size_t pos = 0;
  template <typename T>
  bool get(T& value) {
    if (bytes.size() - pos < sizeof value) return false;
    std::memcpy(&value, bytes.data() + pos, sizeof value);
    pos += sizeof value;
    return true;
  }
};

std::filesystem::path cacheFile(const std::filesystem::path& dir, const std::string& key) {
  return dir / (hex(fnv1a(key.data(), key.size())) + ".table");
}

// A grid's axes and nodes.
void putGrid(std::string& out, const ForwardTable& t) {
  for (const TableAxis* axis : {&t.energy, &t.angle}) {
    put(out, static_cast<int32_t>(axis->count));
    put(out, axis->first);
    put(out, axis->last);
  }
  for (const TrackAxes& n : t.nodes) {
    put(out, static_cast<uint8_t>(n.developed ? 1 : 0));
    put(out, n.majorAxis);
    put(out, n.minorAxis);
    put(out, n.depth);
  }
}

std::string serialise(const std::string& key, const ForwardTable& t) {
  std::string out(kMagic, kMagicLength);
  put(out, static_cast<uint32_t>(key.size()));
  out += key;
  putGrid(out, t);
  put(out, static_cast<int32_t>(t.refined.size()));
  for (size_t k = 0; k < t.refined.size(); ++k) {
    put(out, static_cast<int32_t>(t.refinedCells[k]));
    putGrid(out, t.refined[k]);
  }
  put(out, fnv1a(out.data(), out.size()));
  return out;
}

bool sameAxis(const TableAxis& a, const TableAxis& b) {
  return a.count == b.count && a.first == b.first && a.last == b.last;
}

bool plausible(const TrackAxes& n) {
  for (const float v : {n.majorAxis, n.minorAxis, n.depth}) {
    if (!std::isfinite(v) || v < 0) return false;
  }
  return true;
}

// A grid's axes, which must be `energy` and `angle`, and its nodes, which must be finite
// and not negative.
bool getGrid(Reader& r, size_t body, const TableAxis& energy, const TableAxis& angle, ForwardTable& t) {
  for (TableAxis* axis : {&t.energy, &t.angle}) {
    int32_t count = 0;
    if (!r.get(count) || !r.get(axis->first) || !r.get(axis->last)) return false;
    axis->count = count;
  }
  // The axes the file holds are the ones asked for, not only the ones its key names.
  if (!sameAxis(t.energy, energy) || !sameAxis(t.angle, angle)) return false;
  const size_t nodes = static_cast<size_t>(energy.count) * static_cast<size_t>(angle.count);
  if (body - r.pos < nodes * kNodeBytes) return false;
  t.nodes.resize(nodes);
  for (TrackAxes& n : t.nodes) {
    uint8_t developed = 0;
    r.get(developed);
    r.get(n.majorAxis);
    r.get(n.minorAxis);
    r.get(n.depth);
    if (developed > 1 || !plausible(n)) return false;
    n.developed = developed == 1;
  }
  return true;
}

// The finer grid that refines cell (i, j) of the axes: energy first, angle second, as
// buildForwardTable lays it; `angleSteps` tells an edge cell from a kink's.
std::pair<TableAxis, TableAxis> refinedAxes(const TableAxis& energy, const TableAxis& angle, int cell, int angleSteps) {
  const int i = cell / (angle.count - 1), j = cell % (angle.count - 1);
  return {{energy.at(i), energy.at(i + 1), kRefinedEnergySteps + 1}, {angle.at(j), angle.at(j + 1), angleSteps + 1}};
}

// The cells of the table and their finer grids, after the coarse grid: rising cells inside
// the table, each on one of the two finer grids.
bool getRefined(Reader& r, size_t body, ForwardTable& t) {
  int32_t refined = 0;
  if (body - r.pos < sizeof refined || !r.get(refined)) return false;
  const int64_t cells = static_cast<int64_t>(t.energy.count - 1) * (t.angle.count - 1);
  if (refined < 0 || refined > cells) return false;
  for (int32_t k = 0; k < refined; ++k) {
    int32_t cell = 0;
    if (body - r.pos < sizeof cell || !r.get(cell)) return false;
    if (cell < 0 || cell >= cells || (!t.refinedCells.empty() && cell <= t.refinedCells.back())) return false;
    // The angle count tells which finer grid the cell has; any other is a damaged file.
    int32_t angleCount = 0;
    if (body - r.pos < kAxisBytes + sizeof angleCount) return false;
    std::memcpy(&angleCount, r.bytes.data() + r.pos + kAxisBytes, sizeof angleCount);
    if (angleCount != kRefinedAngleSteps + 1 && angleCount != kEdgeAngleSteps + 1) return false;
    const auto [energy, angle] = refinedAxes(t.energy, t.angle, cell, angleCount - 1);
    ForwardTable grid;
    if (!getGrid(r, body, energy, angle, grid)) return false;
    t.refinedCells.push_back(cell);
    t.refined.push_back(std::move(grid));
  }
  return true;
}

// The stored file's bytes: nothing when it is not a regular file of `least` to `most` bytes.
// O_NOFOLLOW: a link at the table's name is not followed; O_NONBLOCK: a FIFO there does not
// hold the open; fstat on the descriptor: what was opened is what is read.
std::optional<std::string> readTableFile(const std::filesystem::path& file, std::size_t least, std::size_t most) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::optional<std::string> bytes;
  struct stat found {};
  if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_size >= 0 &&
      static_cast<std::size_t>(found.st_size) >= least && static_cast<std::size_t>(found.st_size) <= most) {
    const std::size_t size = static_cast<std::size_t>(found.st_size);
    std::string read(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, read.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == size) bytes = std::move(read);
  }
  ::close(fd);
  return bytes;
}

// The node (i, j) of a grid and its forward model, for the checks of a read table.
struct CheckedNode {
  const ForwardTable* grid = nullptr;
  int i = 0, j = 0;
  TrackAxes model;
};

bool agrees(const TrackAxes& stored, const TrackAxes& model, double tolerance) {
  if (stored.developed != model.developed) return false;
  if (!model.developed) return true;
  return std::fabs(stored.majorAxis - model.majorAxis) <= tolerance &&
         std::fabs(stored.minorAxis - model.minorAxis) <= tolerance &&
         std::fabs(stored.depth - model.depth) <= tolerance;
}

// Nodes (i, j) of grids: the table's own, or one of its finer grids.
using GridNodes = std::set<std::tuple<const ForwardTable*, int, int>>;

// Whether the forward model gives the grids' values at every node of `nodes` (in the
// approximate form the table's nodes are made with).
bool agreesAtNodes(const Conditions& conditions, const GridNodes& nodes, double tolerance, int threads) {
  Conditions c = conditions;
  c.sampledTimes = true;
  std::vector<CheckedNode> checked;
  for (const auto& [grid, i, j] : nodes) checked.push_back({grid, i, j, {}});
  runChunks(static_cast<int>(checked.size()), threads > 0 ? threads : availableCores(), [&](int k) {
    CheckedNode& n = checked[static_cast<size_t>(k)];
    n.model = forwardTrack(c, static_cast<float>(n.grid->energy.at(n.i)), n.grid->angle.at(n.j));
  });
  return std::all_of(checked.begin(), checked.end(),
                     [&](const CheckedNode& n) { return agrees(n.grid->node(n.i, n.j), n.model, tolerance); });
}

// The first of the two nodes of `axis` around `value`.
int cellOf(const TableAxis& axis, double value) {
  if (axis.count < 2) return 0;
  const double u = std::floor((value - axis.first) / axis.step());
  return static_cast<int>(std::clamp(u, 0.0, axis.count - 2.0));
}

// The four nodes of `grid` around (energy, angle).
void addCellCorners(const ForwardTable& grid, double energy, double angle, GridNodes& nodes) {
  const int i = cellOf(grid.energy, energy), j = cellOf(grid.angle, angle);
  for (int a = i; a <= std::min(i + 1, grid.energy.count - 1); ++a)
    for (int b = j; b <= std::min(j + 1, grid.angle.count - 1); ++b) nodes.insert({&grid, a, b});
}

}  // namespace

std::filesystem::path tableCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "korvandelite";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".cache" / "korvandelite";
  return {};
}

std::filesystem::path rangeTableFile(const Conditions& c) { return findRangeTable(c.workDir, c.dataDir, c.detector); }

std::string tableKey(const Conditions& c, const TableAxis& energy, const TableAxis& angle) {
  std::ostringstream key;
  key << "detector=" << c.detector << ";law=" << c.law << ";constants=";
  for (float a : c.constants) key << exact(a) << ",";
  // A law given as a table is its rows: their digest, whatever file they came from.
  if (c.lawTable) key << ";lawrows=" << c.lawTable->rowsDigest;
  key << ";time=" << exact(c.etchTime) << ";vb=" << exact(c.Vb) << ";fineness=" << c.fineness
      << ";planes=" << c.planes << ";points=" << c.points << ";energy=" << exact(energy.first) << ":"
      << exact(energy.last) << ":" << energy.count << ";angle=" << exact(angle.first) << ":"
      << exact(angle.last) << ":" << angle.count << ";range=" << sha256OfFile(rangeTableFile(c))
      << ";version=" << KORVANDELITE_VERSION_TEXT << ";commit=" << KORVANDELITE_COMMIT_TEXT
      << ";code=" << programCodeDigest();
  return key.str();
}

uint64_t cachedTableChecksum(std::string_view body) { return fnv1a(body.data(), body.size()); }

std::size_t cachedTableBytes(std::size_t keyLength, const TableAxis& energy, const TableAxis& angle) {
  const std::size_t nodes = static_cast<std::size_t>(std::max(energy.count, 0)) * static_cast<std::size_t>(std::max(angle.count, 0));
  return kMagicLength + sizeof(uint32_t) + keyLength + 2 * kAxisBytes + nodes * kNodeBytes + sizeof(int32_t) +
         sizeof(uint64_t);
}

std::size_t largestCachedTableBytes(std::size_t keyLength, const TableAxis& energy, const TableAxis& angle) {
  const std::size_t cells = static_cast<std::size_t>(std::max(energy.count - 1, 0)) *
                            static_cast<std::size_t>(std::max(angle.count - 1, 0));
  constexpr std::size_t kLargestRefinedNodes = (kRefinedEnergySteps + 1) * (kEdgeAngleSteps + 1);
  return cachedTableBytes(keyLength, energy, angle) +
         cells * (sizeof(int32_t) + 2 * kAxisBytes + kLargestRefinedNodes * kNodeBytes);
}

std::optional<ForwardTable> parseCachedTable(std::string_view bytes, const std::string& key, const TableAxis& energy,
                                             const TableAxis& angle) {
  if (key.size() > kMaxKeyLength || energy.count < 1 || energy.count > kMaxNodesPerAxis || angle.count < 1 ||
      angle.count > kMaxNodesPerAxis || bytes.size() < cachedTableBytes(key.size(), energy, angle) ||
      bytes.size() > largestCachedTableBytes(key.size(), energy, angle) || bytes.compare(0, kMagicLength, kMagic) != 0) {
    return {};
  }
  const size_t body = bytes.size() - sizeof(uint64_t);
  uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + body, sizeof stored);
  if (stored != fnv1a(bytes.data(), body)) return {};
  Reader r{bytes, kMagicLength};
  uint32_t keyLength = 0;
  if (!r.get(keyLength) || keyLength != key.size() || bytes.compare(r.pos, keyLength, key) != 0) return {};
  r.pos += keyLength;
  ForwardTable t;
  if (!getGrid(r, body, energy, angle, t) || !getRefined(r, body, t) || r.pos != body) return {};
  return t;
}

std::optional<ForwardTable> loadCachedTable(const std::filesystem::path& dir, const std::string& key,
                                            const TableAxis& energy, const TableAxis& angle) {
  if (dir.empty() || key.size() > kMaxKeyLength || energy.count < 1 || energy.count > kMaxNodesPerAxis ||
      angle.count < 1 || angle.count > kMaxNodesPerAxis) {
    return {};
  }
  const std::optional<std::string> bytes =
      readTableFile(cacheFile(dir, key), cachedTableBytes(key.size(), energy, angle),
                    largestCachedTableBytes(key.size(), energy, angle));
  if (!bytes) return {};
  return parseCachedTable(*bytes, key, energy, angle);
}

bool storeCachedTable(const std::filesystem::path& dir, const std::string& key, const ForwardTable& table) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path target = cacheFile(dir, key);
  // A FIFO, socket or device at the table's name (the folder is the program's own) would
  // stop every later run's store: it goes. A folder there stays, and the store fails.
  struct stat found {};
  if (::lstat(target.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode) &&
      !S_ISDIR(found.st_mode)) {
    ::unlink(target.c_str());
  }
  try {
    // A temporary file of its own for each writer; the rename replaces the file at once.
    TemporaryFile file(target);
    const std::string bytes = serialise(key, table);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) return false;
    file.close();
    file.putInPlace();
    return true;
  } catch (const RunError&) {
    return false;  // the cache is only an aid
  }
}

void dropCachedTable(const std::filesystem::path& dir, const std::string& key) {
  if (dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(cacheFile(dir, key), ignored);
}

bool tableAgreesWithModel(const Conditions& c, const ForwardTable& t, const std::vector<std::pair<double, double>>& points,
                          double tolerance, int threads) {
  const Surrogate cells(t);
  GridNodes nodes;
  for (const auto& [energy, angle] : points) {
    if (!std::isfinite(energy) || !std::isfinite(angle)) continue;
    addCellCorners(t, energy, angle, nodes);
    // In a refined cell the finer grid gives the value: its nodes around the point too.
    const Surrogate* finer = cells.refinedAt(cellOf(t.energy, energy), cellOf(t.angle, angle));
    if (finer != nullptr) addCellCorners(finer->table, energy, angle, nodes);
  }
  return agreesAtNodes(c, nodes, tolerance, threads);
}

ForwardTable rebuiltForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle,
                                 const std::filesystem::path& dir, int threads, const ProgressSink& progress) {
  ForwardTable table = buildForwardTable(c, energy, angle, threads, progress);
  // Without a digest of the program's code, a stored table could be another build's.
  if (programCodeDigest() != kUnknownDigest) storeCachedTable(dir, tableKey(c, energy, angle), table);
  return table;
}

ForwardTable cachedForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle,
                                const std::filesystem::path& dir, int threads, const ProgressSink& progress,
                                bool* fromCache) {
  if (fromCache != nullptr) *fromCache = false;
  if (programCodeDigest() != kUnknownDigest) {
    const std::string key = tableKey(c, energy, angle);
    if (std::optional<ForwardTable> cached = loadCachedTable(dir, key, energy, angle)) {
      GridNodes spread;
      for (int a = 0; a < kCheckedNodesPerAxis; ++a)
        for (int b = 0; b < kCheckedNodesPerAxis; ++b)
          spread.insert({&*cached, a * (energy.count - 1) / (kCheckedNodesPerAxis - 1),
                         b * (angle.count - 1) / (kCheckedNodesPerAxis - 1)});
      // And the middle node of the first and last finer grids.
      for (const ForwardTable* finer : {cached->refined.empty() ? nullptr : &cached->refined.front(),
                                        cached->refined.empty() ? nullptr : &cached->refined.back()}) {
        if (finer != nullptr) spread.insert({finer, finer->energy.count / 2, finer->angle.count / 2});
      }
      // The same build computes the same nodes to the bit.
      if (agreesAtNodes(c, spread, 0, threads)) {
        if (fromCache != nullptr) *fromCache = true;
        return *std::move(cached);
      }
    }
  }
  return rebuiltForwardTable(c, energy, angle, dir, threads, progress);
}

}  // namespace korv
