// Invalid operations, divisions by zero and overflows end the run with a message naming the
// step in which they happened; underflow does not.
#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "model/constants.h"
#include "model/float_checks.h"
#include "model/run_error.h"
#include "model/run_parameters.h"
#include "optics/track_optics.h"
#include "support/run_error_message.h"
#include "support/run_fixture.h"
#include "track/form_track.h"

namespace korv {
namespace {

using testing::runErrorMessage;

struct FlagCase {
  const char* name;
  double (*operation)(double);  // raises one flag from a value of 1
  const char* message;                   // "" when nothing is raised that ends a run
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FloatCheck : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FloatCheck, NamesWhatAndTheStep) {
  clearFloatingPointFlags();
  volatile double one = 1.0;  // not known to the compiler, so the operation is done at run time
  volatile double sink = GetParam().operation(one);
  (void)sink;
  const std::string message = runErrorMessage([] { checkFloatingPoint("the test step"); });
  if (GetParam().message[0] == '\0') {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(message, std::string(GetParam().message) + " in the test step");
  }
  // The flags are cleared with the message: the next step starts clean.
  EXPECT_EQ(runErrorMessage([] { checkFloatingPoint("the next step"); }), "");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FloatCheck,
    ::testing::Values(
        FlagCase{"Invalid", [](double one) { return (one - 1.0) / (one - 1.0); },
                 "an invalid floating-point operation"},
        FlagCase{"DivisionByZero", [](double one) { return one / (one - 1.0); },
                 "a division by zero"},
        FlagCase{"Overflow", [](double one) { return DBL_MAX * (one + 1.0); },
                 "a floating-point overflow"},
        FlagCase{"UnderflowIsHarmless", [](double one) { return DBL_MIN * (one / 1e300); }, ""}),
    [](const ::testing::TestParamInfo<FlagCase>& param) { return std::string(param.param.name); });

// Own constants of law 1 with A3 = -1000: exp(1000 y) overflows within the first micrometre.
// The driver's preview would refuse them; track formation called on its own meets the
// overflow at its first step, where the law's value is checked.
TEST(FloatTrap, AnOverflowingLawEndsTrackFormationAtTheScan) {
  testing::RunFixture f("5\n10\n");
  RunParameters params;
  params.detector = 'C';
  params.lawNumber = 1;
  params.constantsChoice = 'M';
  params.A = {0.0f, 1.0f, 1.0f, -1000.0f, 1.0f, 1.0f};
  params.energy = 5;
  params.removedLayer = 8.4;
  params.etchTime = 7;
  params.theta = kPi / 3;
  const std::string message = runErrorMessage([&] {
    TrackFormation tf;
    formTrack(*f.platform, *f.questions, params, tf);
  });
  EXPECT_NE(message.find("the etch-rate ratio V is not a finite number at residual range y = 0.7"),
            std::string::npos)
      << message;
}

// Wall points far beyond any track: the cell normals overflow and the optics stop there,
// before BE.DAT gets a record.
TEST(FloatTrap, OverflowingWallPointsEndTheOptics) {
  testing::RunFixture f("");
  constexpr double kHuge = 1e200;  // [um]
  WallPointSet points;
  points.pointsPerIntersection = 3;  // rings of K = 4 points
  points.N = 8;
  points.X = {0, kHuge, 0, -kHuge, 0, kHuge, 0, -kHuge, 0};
  points.Y = {0, 0, kHuge, 0, -kHuge, 0, kHuge, 0, -kHuge};
  points.Z = {0, 0, 0, 0, 0, -kHuge, -kHuge, -kHuge, -kHuge};
  int cellCount = 0;
  const std::string message = runErrorMessage([&] { traceLight(*f.platform, points, cellCount); });
  EXPECT_NE(message.find("in the normals of the wall cells"), std::string::npos) << message;
  EXPECT_EQ(f.dir.read("BE.DAT"), "");
}

}  // namespace
}  // namespace korv
