// The detector's response read from the forward table, against the forward model.
#include "exposure/detector_response.h"

#include <gtest/gtest.h>

#include "inversion/inversion_test_support.h"

namespace korv {
namespace {

// A table of one energy (a range table that ends at the lowest track energy gives one) has
// no cell: the response is the forward model's at the point itself.
TEST(DetectorResponse, ATableOfOneEnergyRunsTheModel) {
  const Conditions c = testing::shippedConditions();
  ForwardTable table = buildForwardTable(c, tableAxis(3, 3, 0.25), tableAxis(40, 44, 2), 1);
  ASSERT_EQ(table.energy.count, 1);
  const DetectorResponse response(c, std::move(table), {}, 1);
  const TrackAxes got = response.at(3, 41), model = forwardTrack(c, 3, 41);
  ASSERT_TRUE(model.developed);
  EXPECT_TRUE(got.developed);
  EXPECT_EQ(got.majorAxis, model.majorAxis);
  EXPECT_EQ(got.minorAxis, model.minorAxis);
  EXPECT_EQ(got.depth, model.depth);
}

}  // namespace
}  // namespace korv
