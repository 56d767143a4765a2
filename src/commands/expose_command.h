// `korvandelite expose`: the tracks a radiation field leaves on a detector, from a TOML
// configuration; its shards and their join.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_line.h"
#include "commands/provenance.h"
#include "exposure/exposure_config.h"
#include "exposure/track_list.h"

namespace korv {

constexpr std::int64_t kDefaultHistories = 1'000'000;
constexpr std::uint64_t kDefaultSeed = 1;

CommandAction registerExpose(CLI::App& command);

// What an exposure gives, before anything is written.
struct ExposeResult {
  Json summary;                 // exposure.json
  std::string tracksCsv;        // tracks.csv
  std::string histogramsCsv;    // histograms.csv
  std::vector<ListedTrack> tracks;
  std::vector<std::string> trackNuclides, trackOrigins;  // by row, as in tracks.csv
  std::string arrivalsCsv;      // arrivals.csv: a sample of the alphas reaching the face
};

// Runs `histories` histories of `config` with `seed` on `threads` threads (0: all cores),
// the forward table kept in the user's cache folder. Throws RunError.
ExposeResult runExposure(const ExposureConfig& config, std::int64_t histories, std::uint64_t seed, int threads,
                         const CommandContext& context);

// Writes exposure.json, tracks.csv, histograms.csv and arrivals.csv into `outDir` (made when missing),
// each through a temporary file, renamed together; the folder's lock is held meanwhile.
void writeExposeResult(const ExposeResult& result, const std::filesystem::path& outDir);

}  // namespace korv
