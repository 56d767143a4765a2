// The forward tables kept between runs in the user's cache folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "inversion/forward_table.h"

namespace korv {

// $XDG_CACHE_HOME/korvandelite, else ~/.cache/korvandelite; empty when neither is known.
std::filesystem::path tableCacheDir();

// The range table file the conditions' detector takes (the working folder's, else the
// shipped one); throws RunError when neither folder holds it.
std::filesystem::path rangeTableFile(const Conditions& conditions);

// Everything a table depends on: law, constants, time, rate, detector, fineness, planes and
// points, the nodes, the range table's SHA-256 and the program's version and commit.
std::string tableKey(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle);

// The table stored under `key` in `dir`; nothing when the file is missing, damaged, or
// holds another key.
std::optional<ForwardTable> loadCachedTable(const std::filesystem::path& dir, const std::string& key);

// Stores the table under `key` through a temporary file renamed into place, so that a
// reader never sees half a file. Returns false when it could not be written (the cache is
// only an aid: the caller goes on).
bool storeCachedTable(const std::filesystem::path& dir, const std::string& key, const ForwardTable& table);

// The cached table when there is one, else a new one, built (its progress told to
// `progress`) and stored.
ForwardTable cachedForwardTable(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle,
                                const std::filesystem::path& dir, int threads = 0, const ProgressSink& progress = {});

}  // namespace korv
