// The public entry points: the same numbers as the command line for the same request, and
// their errors.
#include "korvandelite/korvandelite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/run_error_message.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

TrackRequest readmeRequest() {
  TrackRequest r;
  r.detector = 'C';
  r.energy = 5.0f;
  r.etchTime = 7.0;
  r.Vb = 1.2;
  r.angleDeg = 60;
  r.lawNumber = 1;
  r.constantsChoice = 'D';
  r.planes = 10;
  r.points = 20;
  r.fineness = 2;
  return r;
}

RunFolders testFolders(const std::filesystem::path& workDir) {
  return {workDir, std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data"};
}

// The README example's axes, exactly as `korvandelite run` reports them.
TEST(EntryPoints, FormTrackAndRunTrackGiveTheReadmeExample) {
  testing::TempDir dir;
  TrackRequest request = readmeRequest();
  request.scope.writeFiles = false;
  const TrackResults formed = formTrack(request, testFolders(dir.path()));
  EXPECT_EQ(formed.developmentFlag, 1);
  EXPECT_EQ(formed.majorAxis, 11.682802f);
  EXPECT_EQ(formed.minorAxis, 9.630473f);
  EXPECT_EQ(formed.depth, 14.230134f);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no files asked for

  request.scope.writeFiles = true;
  const TrackRun run = runTrack(request, testFolders(dir.path()), {"png"});
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.track.majorAxis, formed.majorAxis);
  EXPECT_EQ(run.track.minorAxis, formed.minorAxis);
  EXPECT_EQ(run.track.depth, formed.depth);
  EXPECT_GT(run.meanBrightness, 0);
  for (const char* file : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT", "TRACK_PROFILE.png",
                           "TRACK_APPEARANCE.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / file)) << file;
  }
}

// Track formation alone writes the three coordinate files of `run`, byte for byte.
TEST(EntryPoints, FormTrackWritesTheCoordinateFilesOfARun) {
  testing::TempDir alone, whole;
  const TrackRequest request = readmeRequest();
  formTrack(request, testFolders(alone.path()));
  runTrack(request, testFolders(whole.path()));
  for (const char* file : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT"}) {
    EXPECT_EQ(alone.read(file), whole.read(file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(alone.path() / "BE.DAT"));
}

TEST(EntryPoints, ErrorsAndStops) {
  testing::TempDir dir;
  TrackRequest fewPlanes = readmeRequest();
  fewPlanes.planes = 1;
  EXPECT_TRUE(testing::throwsRunErrorWith([&] { formTrack(fewPlanes, testFolders(dir.path())); },
                                          "planes: at least 2, not 1"));
  TrackRequest flat = readmeRequest();
  flat.constantsChoice = 'M';  // own constants all 0: V never exceeds 1
  const TrackRun stopped = runTrack(flat, testFolders(dir.path()));
  EXPECT_TRUE(stopped.stopped);
  ASSERT_EQ(stopped.stopMessages.size(), 2u);
  EXPECT_EQ(stopped.stopMessages[0], "THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1");
}

// The opening of a track formed at 5 MeV and 60 degrees inverts back to them.
TEST(EntryPoints, InvertMeasurementFindsTheTrackAgain) {
  Conditions conditions;
  conditions.etchTime = 7;
  conditions.Vb = 1.2;
  conditions.dataDir = std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data";
  const TrackAxes truth = forwardTrack(conditions, 5.0f, 60);
  ASSERT_TRUE(truth.developed);
  Measurement m;
  m.majorAxis = truth.majorAxis;
  m.minorAxis = truth.minorAxis;
  const Inversion inversion = invertMeasurement(conditions, m, SearchRegion{4.5, 5.5, 50, 70});
  ASSERT_FALSE(inversion.solutions.empty());
  bool found = false;
  for (const Solution& s : inversion.solutions) {
    found = found || (std::abs(s.energy - 5) < 0.01 && std::abs(s.angle - 60) < 0.1);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace korv
