// The etching conditions the inversion tests share: 5 h at 1.5 um/h with the shipped range tables.
#pragma once

#include "inversion/forward_track.h"

namespace korv::testing {

inline Conditions shippedConditions() {
  Conditions c;
  c.etchTime = 5;  // [h]
  c.Vb = 1.5;      // [um/h]
  c.dataDir = KORVANDELITE_TEST_SOURCE_DIR "/data";
  return c;
}

}  // namespace korv::testing
