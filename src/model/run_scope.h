// What a run produces besides its results, and on how many cores.
#pragma once

namespace korv {

// A dialogue run does everything; a sweep keeps no per-run files and may leave out the
// light tracing.
struct RunScope {
  bool writeFiles = true;      // the coordinate files and BE.DAT
  bool traceLight = true;      // the optics
  bool showAppearance = true;  // the pause and the track seen from above
  bool literal = false;        // the reference (step-by-step) searches, for timing comparisons
  bool keepRecords = false;    // BE.DAT's records kept in memory without the file (callers in process)
  int threads = 0;             // worker threads of one run; 0: all cores
  // Arrival times integrated at sampled path points only, a cubic between: an approximate
  // run for searches that rank parameter sets, never for reported values.
  bool sampledTimes = false;

  // The threads for `items` independent pieces of work of one run, none with fewer than
  // `fewestPerThread` pieces: 1 with the reference searches. Defined beside the core count
  // (parallel/cores.cpp).
  int workers(long long items, long long fewestPerThread) const;
};

}  // namespace korv
