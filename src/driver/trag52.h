// The run driver: banner, parameters, law, preview, track formation and the axes report.
#pragma once

#include "driver/run_parameters.h"
#include "track/detnik9.h"
#include "window/platform.h"

namespace korv {

// What track formation handed back to the driver.
struct TrackResults {
  float majorAxis = 0;    // [um]
  float minorAxis = 0;    // [um]
  int developmentFlag = 0;  // 1 developed, -1 none
  float depth = 0;        // [um]
  int scaleBar = 0;       // [um]
  TrackSummary summary;   // range, critical angle, etched length, start, optics
};

enum class RunEnd {
  kCompleted,  // the run went through to the axes report
  kStopped,    // own constants that cannot work: "Stop - Program terminated."
};

// One run of the dialogue, from the banner to the axes report. Fills `params`; `results`
// receives what track formation returned. Input errors throw RunError.
RunEnd Trag52(Platform& platform, RunParameters& params, TrackResults& results);

}  // namespace korv
