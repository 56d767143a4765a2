// The forward tables kept between runs in the user's cache folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inversion/forward_table.h"

namespace korv {

// $XDG_CACHE_HOME/korvandelite, else ~/.cache/korvandelite; empty when neither is known.
std::filesystem::path tableCacheDir();

// The range table file the conditions' detector takes (the working folder's, else the
// shipped one); throws RunError when neither folder holds it.
std::filesystem::path rangeTableFile(const Conditions& conditions);

// Everything a table depends on: law, constants, time, rate, detector, fineness, planes and
// points, the nodes, the range table's SHA-256, the program's version and commit, and the
// digest of the program's code (so that two builds of one commit never share a table).
std::string tableKey(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle);

// The file of a stored table, in this order (numbers little-endian, as the machine's):
//   "KORVANDELITE FORWARD TABLE 3\n", the key's length (uint32) and bytes, the grid (for the
//   energy and then the angle axis its node count (int32), first and last node (double);
//   the nodes energy-major: developed uint8 0 or 1, major, minor and depth float), the
//   number of refined cells (int32) and for each, rising, its cell (int32) and its finer
//   grid laid out as the grid, and an FNV-1a 64 of everything before it.
// Its size lies between the size with no refined cell and the size with every cell on the
// finest grid: a file of any other size is not read.
std::size_t cachedTableBytes(std::size_t keyLength, const TableAxis& energy, const TableAxis& angle);
std::size_t largestCachedTableBytes(std::size_t keyLength, const TableAxis& energy, const TableAxis& angle);

// The checksum that ends a stored table: FNV-1a 64 of all the bytes before it.
uint64_t cachedTableChecksum(std::string_view body);

// The table in `bytes` when they are a whole stored table of `key` over exactly these axes
// with finite, non-negative values, each finer grid spanning its cell; nothing otherwise.
std::optional<ForwardTable> parseCachedTable(std::string_view bytes, const std::string& key, const TableAxis& energy,
                                             const TableAxis& angle);

// The table stored under `key` over these axes in `dir`; nothing when the file is missing,
// is not a regular file (a link is not followed, a FIFO not waited for), has another size
// than its header announces, is damaged, or holds another key or other axes.
std::optional<ForwardTable> loadCachedTable(const std::filesystem::path& dir, const std::string& key,
                                            const TableAxis& energy, const TableAxis& angle);

// Stores the table under `key` through a temporary file renamed into place, so that a
// reader never sees half a file. Returns false when it could not be written (the cache is
// only an aid: the caller goes on).
bool storeCachedTable(const std::filesystem::path& dir, const std::string& key, const ForwardTable& table);

// Removes the table stored under `key` (the forward model contradicts it).
void dropCachedTable(const std::filesystem::path& dir, const std::string& key);

// Whether the table's nodes at the corners of the cells holding `points` (energy [MeV],
// angle [deg]), and in a refined cell its finer grid's around the point, are the forward model's: developed alike, axes and depth within `tolerance`
// [um]. The forward model is run at each such node (on `threads` threads, 0: all cores).
bool tableAgreesWithModel(const Conditions& conditions, const ForwardTable& table,
                          const std::vector<std::pair<double, double>>& points, double tolerance,
                          int threads = 0);

// The cached table when there is one and the forward model confirms it at a few nodes
// spread over it, else a new one, built (its progress told to `progress`) and stored;
// `fromCache` (when given) tells which.
ForwardTable cachedForwardTable(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle,
                                const std::filesystem::path& dir, int threads = 0, const ProgressSink& progress = {},
                                bool* fromCache = nullptr);

// A new table built and stored over whatever the cache held under its key.
ForwardTable rebuiltForwardTable(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle,
                                 const std::filesystem::path& dir, int threads = 0, const ProgressSink& progress = {});

}  // namespace korv
