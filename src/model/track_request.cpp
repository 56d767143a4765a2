// The run parameters of a request.
#include "model/track_request.h"

#include "model/constants.h"

namespace korv {

RunParameters runParametersOf(const TrackRequest& request) {
  // The request holds no particleRange, so that field leaves here still at its default 0.
  RunParameters p;
  p.detector = request.detector;
  p.energy = request.energy;
  p.etchTime = request.etchTime;
  p.Vb = request.Vb;
  p.angleDeg = request.angleDeg;
  p.lawNumber = request.lawNumber;
  p.lawTable = request.lawTable;
  p.constantsChoice = request.constantsChoice;
  p.A = request.A;
  // Reads the copies made above, so it must follow them: 1.5 um/h over 4 h gives 6 um.
  p.removedLayer = p.Vb * p.etchTime;
  p.theta = kPi * p.angleDeg / 180;
  return p;
}

}  // namespace korv
