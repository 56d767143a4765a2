// The README example from C++: a 5 MeV alpha particle in CR-39 etched 7 h at 1.2 um/h,
// arriving at 60 degrees, law 1 with its default constants; then its measured opening
// inverted back to the energy and the angle.
#include <cstdlib>
#include <exception>
#include <iostream>

#include <korvandelite/korvandelite.h>

int main() {
  try {
    korv::TrackRequest request;
    request.detector = 'C';
    request.energy = 5.0f;
    request.etchTime = 7.0;
    request.Vb = 1.2;
    request.angleDeg = 60;
    request.lawNumber = 1;
    request.constantsChoice = 'D';
    request.planes = 10;
    request.points = 20;
    request.fineness = 2;
    request.scope.writeFiles = false;

    korv::RunFolders folders;
    if (std::getenv("KORVANDELITE_DATA") == nullptr) folders.dataDir = KORVANDELITE_EXAMPLE_DATA;
    const korv::TrackResults track = korv::formTrack(request, folders);
    std::cout << "flag=" << track.developmentFlag << " major_um=" << track.majorAxis
              << " minor_um=" << track.minorAxis << " depth_um=" << track.depth << "\n";

    korv::Conditions conditions;
    conditions.etchTime = request.etchTime;
    conditions.Vb = request.Vb;
    conditions.dataDir = folders.dataDir;
    korv::Measurement measured;
    measured.majorAxis = track.majorAxis;
    measured.minorAxis = track.minorAxis;
    const korv::Inversion inversion =
        korv::invertMeasurement(conditions, measured, korv::SearchRegion{4.0, 6.0, 40, 80});
    for (const korv::Solution& s : inversion.solutions) {
      std::cout << "solution energy_MeV=" << s.energy << " angle_deg=" << s.angle << " chi2=" << s.chi2 << "\n";
    }
    return inversion.solutions.empty() ? 1 : 0;
  } catch (const korv::RunError& e) {  // bad input: the command line's one-line message
    std::cerr << "readme_track: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "readme_track: internal error: " << e.what() << "\n";
    return 2;
  }
}
