/*
 * Calls three radius laws at chosen parameters and compares the radii exactly: one constant
 * between breakpoints, one constant throughout, and one that passes its parameter on to another
 * function.
 */
#include "kernel/fillet/radius_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

TEST(RadiusLaws, PerEdgeLawPicksTheStretchOfTheChain) {
  const std::vector<double> radii{1, 2, 3};
  const PerEdgeRadiusLaw law{{0.25, 0.5}, radii};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double t;
    double radius;
  };
  // A breakpoint belongs to the stretch it ends: 0.25 still gives 1 and 0.5 still gives 2.
  // Parameters beyond the chain take the end radii, and NaN takes the first.
  const Case cases[] = {{-3, 1}, {0, 1}, {0.25, 1}, {0.3, 2}, {0.5, 2}, {0.75, 3}, {1, 3}, {7, 3}, {nan, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    EXPECT_EQ(law(c.t), c.radius);
  }
  // More breakpoints than stretches: beyond the last value, the last value.
  const std::vector<double> two{4, 5};
  const PerEdgeRadiusLaw short_values{{0.2, 0.4, 0.6}, two};
  EXPECT_EQ(short_values(0.1), 4);
  EXPECT_EQ(short_values(0.3), 5);
  EXPECT_EQ(short_values(0.9), 5);
  // Building a law without radii succeeds; the fault comes only when it is called.
  const PerEdgeRadiusLaw empty{{0.5}, {}};
  EXPECT_EQ(test::fault_text([&] { (void)empty(0.2); }), "a per-edge radius law has no radii");
}

TEST(RadiusLaws, ConstantAndForwardingLaws) {
  const RadiusFunction constant = ConstantRadiusLaw{0.75};
  EXPECT_EQ(constant(-5), 0.75);
  EXPECT_EQ(constant(0.5), 0.75);
  const RadiusFunction varying = [](double t) { return 1.0 + t * t; };
  // The law is given the address of `varying`, which therefore has to outlive it.
  const RadiusFunction forwarded = ForwardingRadiusLaw{&varying};
  EXPECT_EQ(forwarded(0.5), 1.25);
  EXPECT_EQ(forwarded(2.0), 5.0);
}

}  // namespace
}  // namespace lv::fillet
