// The forward tables kept between runs in the user's cache folder.
#include "inversion/table_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "io/file_digest.h"
#include "io/temporary_file.h"
#include "model/run_error.h"
#include "program_version_values.h"
#include "track/range_table.h"

namespace korv {
namespace {

constexpr char kMagic[] = "KORVANDELITE FORWARD TABLE 1\n";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// A key or table larger than this is taken for a damaged file.
constexpr uint32_t kMaxKeyLength = 1 << 16;
constexpr int kMaxNodesPerAxis = 1 << 16;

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
  const std::string& bytes;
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

std::string serialise(const std::string& key, const ForwardTable& t) {
  std::string out(kMagic, kMagicLength);
  put(out, static_cast<uint32_t>(key.size()));
  out += key;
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
  put(out, fnv1a(out.data(), out.size()));
  return out;
}

std::optional<ForwardTable> deserialise(const std::string& bytes, const std::string& key) {
  if (bytes.size() < kMagicLength + sizeof(uint64_t) || bytes.compare(0, kMagicLength, kMagic) != 0) return {};
  const size_t body = bytes.size() - sizeof(uint64_t);
  uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + body, sizeof stored);
  if (stored != fnv1a(bytes.data(), body)) return {};
  Reader r{bytes, kMagicLength};
  uint32_t keyLength = 0;
  if (!r.get(keyLength) || keyLength > kMaxKeyLength || body - r.pos < keyLength) return {};
  if (bytes.compare(r.pos, keyLength, key) != 0 || keyLength != key.size()) return {};
  r.pos += keyLength;
  ForwardTable t;
  for (TableAxis* axis : {&t.energy, &t.angle}) {
    int32_t count = 0;
    if (!r.get(count) || !r.get(axis->first) || !r.get(axis->last)) return {};
    if (count < 1 || count > kMaxNodesPerAxis) return {};
    axis->count = count;
  }
  const size_t nodes = static_cast<size_t>(t.energy.count) * static_cast<size_t>(t.angle.count);
  constexpr size_t kNodeBytes = 1 + 3 * sizeof(float);
  if (body - r.pos != nodes * kNodeBytes) return {};
  t.nodes.resize(nodes);
  for (TrackAxes& n : t.nodes) {
    uint8_t developed = 0;
    r.get(developed);
    r.get(n.majorAxis);
    r.get(n.minorAxis);
    r.get(n.depth);
    n.developed = developed == 1;
  }
  return t;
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
  key << ";time=" << exact(c.etchTime) << ";vb=" << exact(c.Vb) << ";fineness=" << c.fineness
      << ";planes=" << c.planes << ";points=" << c.points << ";energy=" << exact(energy.first) << ":"
      << exact(energy.last) << ":" << energy.count << ";angle=" << exact(angle.first) << ":"
      << exact(angle.last) << ":" << angle.count << ";range=" << sha256OfFile(rangeTableFile(c))
      << ";version=" << KORVANDELITE_VERSION_TEXT << ";commit=" << KORVANDELITE_COMMIT_TEXT;
  return key.str();
}

std::optional<ForwardTable> loadCachedTable(const std::filesystem::path& dir, const std::string& key) {
  if (dir.empty()) return {};
  std::ifstream in(cacheFile(dir, key), std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return deserialise(bytes, key);
}

bool storeCachedTable(const std::filesystem::path& dir, const std::string& key, const ForwardTable& table) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  try {
    // A temporary file of its own for each writer; the rename replaces the file at once.
    TemporaryFile file(cacheFile(dir, key));
    const std::string bytes = serialise(key, table);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) return false;
    file.close();
    file.putInPlace();
    return true;
  } catch (const RunError&) {
    return false;  // the cache is only an aid
  }
}

ForwardTable cachedForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle,
                                const std::filesystem::path& dir, int threads, const ProgressSink& progress) {
  const std::string key = tableKey(c, energy, angle);
  if (std::optional<ForwardTable> cached = loadCachedTable(dir, key)) return *std::move(cached);
  ForwardTable table = buildForwardTable(c, energy, angle, threads, progress);
  storeCachedTable(dir, key, table);
  return table;
}

}  // namespace korv
