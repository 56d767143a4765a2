// The request of a run's options: each answer read once, as the dialogue reads it.
#include "commands/run_request.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/run_error_message.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

// The common starting point of the tests, with the answers as typed text. The bulk rate is written
// with the exponent D on purpose: 1.2D0 must be read as 1.2. Constants and input file are not set.
RunAnswers readmeAnswers() {
  RunAnswers a;
  a.detector = 'C';
  a.law = "1";
  a.energy = "5.0";
  a.etchTime = "7";
  a.bulkRate = "1.2D0";
  a.angle = "60";
  a.planes = "10";
  a.points = "20";
  a.fineness = "2";
  return a;
}

TEST(TrackRequestOf, TheAnswersAsTheDialogueReadsThem) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(RunAnswers&);
    char detector;
    int law;
    char choice;
    // The constants count from 1 as A1 to A5; the 0 in front only fills the place of index 0,
    // which is not compared.
    std::array<float, 6> A;
  };
  const Case cases[] = {
      {"law 1, defaults", [](RunAnswers&) {}, 'C', 1, 'D', {}},
      {"law 1, own constants with commas and an exponent D", [](RunAnswers& a) { a.constants = "11.45 4 0.339 4.4D-2 0.58"; },
       'C', 1, 'M', {0, 11.45f, 4, 0.339f, 0.044f, 0.58f}},
      {"law 2, defaults stored", [](RunAnswers& a) { a.law = "2"; }, 'C', 2, 'D', {0, 0.1f, 1, 1.27f, 1, 0}},
      {"law 2, four own constants", [](RunAnswers& a) { a.law = "2"; a.constants = "0.2 1 1.3 1"; }, 'C', 2, 'M',
       {0, 0.2f, 1, 1.3f, 1, 0}},
      {"law 4, fixed constants", [](RunAnswers& a) { a.law = "4"; }, 'C', 4, 'D', {}},
      {"the second material, no law", [](RunAnswers& a) { a.detector = 'M'; a.law.clear(); }, 'M', 0, ' ', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh answers for each case, so no change carries over to the next.
    RunAnswers a = readmeAnswers();
    c.change(a);
    const TrackRequest r = trackRequestOf(a);
    EXPECT_EQ(r.detector, c.detector);
    EXPECT_EQ(r.energy, 5.0f);
    EXPECT_EQ(r.etchTime, 7.0);
    EXPECT_EQ(r.Vb, 1.2);
    EXPECT_EQ(r.angleDeg, 60.0);
    EXPECT_EQ(r.lawNumber, c.law);
    EXPECT_EQ(r.constantsChoice, c.choice);
    for (std::size_t k = 1; k <= 5; ++k) EXPECT_EQ(r.A[k], c.A[k]) << "A" << k;
    EXPECT_EQ(r.planes, 10);
    EXPECT_EQ(r.points, 20);
    EXPECT_EQ(r.fineness, 2.0f);
  }
}

TEST(TrackRequestOf, AnInputFileGivesTheFiveValues) {
  testing::TempDir dir;
  // One value per line: detector, energy, time, bulk rate, angle. What follows a value is ignored,
  // as in "4.5 MeV" or "6,". All five differ from the answers' own, which shows that the file
  // wins.
  dir.write("params.dat", "c  CR-39\n4.5 MeV\n6,\n1.1 um/h\n75\n");
  RunAnswers a = readmeAnswers();
  a.inputFile = (dir.path() / "params.dat").string();
  const TrackRequest r = trackRequestOf(a);
  EXPECT_EQ(r.detector, 'c');
  EXPECT_EQ(r.energy, 4.5f);
  EXPECT_EQ(r.etchTime, 6.0);
  EXPECT_EQ(r.Vb, 1.1);
  EXPECT_EQ(r.angleDeg, 75.0);
  EXPECT_EQ(r.lawNumber, 1);  // a CR-39 file takes the law of the options

  a.inputFile = (dir.path() / "missing.dat").string();
  EXPECT_TRUE(testing::throwsRunErrorWith([&] { trackRequestOf(a); }, "--input: the parameter file"));
}

// The run parameters of a request derive the removed layer and the angle as the dialogue
// does; the given inputs keep the five values only.
TEST(TrackRequestOf, DerivedAndGivenValues) {
  const TrackRequest r = trackRequestOf(readmeAnswers());
  const RunParameters p = runParametersOf(r);
  EXPECT_EQ(p.removedLayer, 1.2 * 7.0);
  // Compared exactly, so the order of multiplying and dividing matters: another form of the same
  // angle could differ in the last bit.
  EXPECT_EQ(p.theta, 3.141592653589793 * 60 / 180);
  EXPECT_EQ(p.lawNumber, 1);
  const RunParameters given = givenInputs(r);
  EXPECT_EQ(given.energy, 5.0f);
  // The request has law 1 and a layer of 8.4 um, but neither is among the five given values, so
  // both stay 0.
  EXPECT_EQ(given.lawNumber, 0);
  EXPECT_EQ(given.removedLayer, 0.0);
}

}  // namespace
}  // namespace korv
