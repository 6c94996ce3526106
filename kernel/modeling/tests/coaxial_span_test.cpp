/*
 * Tests the helpers that recognise when a ruled span between two coaxial arcs can be an exact
 * surface of revolution. They cover choosing a surface by its facing, measuring a point against an
 * axis, testing curves against a cone band, and ruled_arc_pair_surface, which yields a surface or
 * nothing.
 */
#include "kernel/modeling/coaxial_span.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/section_curves.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using geometry::KnotVec;
using geometry::NurbsCurve;

using lv::core::kPi;

// A quarter circle about the z axis, counter-clockwise from the angle start, given by its two ends
// and the point 45 degrees along.
sections::segment::Arc quarter(double r, double z, double start = 0.0) {
  const auto at = [&](double t) { return Point3{r * std::cos(t), r * std::sin(t), z}; };
  return {at(start), at(start + kPi / 4), at(start + kPi / 2)};
}

TEST(CoaxialSpan, CandidatesFacingAndAxialPositions) {
  const geometry::Surface up = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const geometry::Surface down = geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  // The normals are +z and -z, as the second plane has its directions swapped. Asking for -z must
  // therefore skip the first candidate.
  const auto picked = first_surface_facing({up, down}, 0.5, {0, 0, -1});
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(std::get<geometry::Plane>(*picked), std::get<geometry::Plane>(down));
  // A direction at right angles to both normals matches neither, so the result is empty.
  EXPECT_FALSE(first_surface_facing({up, down}, 0.5, {1, 0, 0}).has_value());

  // Measured from (0, 0, 1), the point (3, 4, 6) is 6 - 1 = 5 along the axis and sqrt(9 + 16) = 5
  // away from it.
  const auto [t, rho] = axial_position_and_radius({0, 0, 1}, {0, 0, 1}, {3, 4, 6});
  EXPECT_EQ(t, 5.0);
  EXPECT_EQ(rho, 5.0);
  EXPECT_EQ(axial_position_and_radius({0, 0, 1}, {0, 0, 1}, {0, 0, -2}).second, 0.0);
}

TEST(CoaxialSpan, CurvesOnTheCone) {
  // The radius falls from 10 at height 0 to 5 at height 20, so it must be 7.5 halfway.
  const ConeBand band{{0, 0, 0}, {0, 0, 1}, 0.0, 10.0, 20.0, 5.0, 1e-9};
  // A generator line from the first circle to the second.
  const NurbsCurve generator{KnotVec{{0, 0, 1, 1}}, {{10, 0, 0, 1}, {0, 5, 20, 1}}};
  // Both ends lie on the circles, but the midpoint (5, 2.5, 10) has radius about 5.6 instead of
  // 7.5.
  EXPECT_FALSE(curves_on_cone(std::vector<NurbsCurve>{generator}, {0, 1}, band));  // twisted
  const NurbsCurve straight{KnotVec{{0, 0, 1, 1}}, {{10, 0, 0, 1}, {5, 0, 20, 1}}};
  EXPECT_TRUE(curves_on_cone(std::vector<NurbsCurve>{straight}, {0, 1}, band));
  NurbsCurve bulge{KnotVec{{0, 0, 0, 1, 1, 1}}, {{10, 0, 0, 1}, {8, 0, 10, 1}, {5, 0, 20, 1}}};
  // At mid-parameter x is (10 + 2 * 8 + 5) / 4 = 7.75 at height 10, outside the cone by 0.25.
  // Checking the ends alone would miss it.
  EXPECT_FALSE(curves_on_cone(std::vector<NurbsCurve>{bulge}, {0, 1}, band));
  // An empty list counts as lying on the cone.
  EXPECT_TRUE(curves_on_cone({}, {0, 1}, band));
  const ConeBand cylinder{{0, 0, 0}, {0, 0, 1}, 0.0, 3.0, 1.0, 3.0, 1e-9};
  EXPECT_TRUE(curves_on_cone(std::vector<NurbsCurve>{NurbsCurve{KnotVec{{0, 0, 1, 1}}, {{0, 3, 0, 1}, {0, 3, 1, 1}}}},
                             {0, 1}, cylinder));
}

TEST(CoaxialSpan, RuledArcPairs) {
  // Builds the curves of both arcs where they finally lie. Each result is unwrapped twice, so the
  // conversion must both succeed and yield a curve.
  const auto curves = [](const sections::segment::Arc& a, const sections::segment::Arc& b) {
    std::vector<NurbsCurve> c{**segment_to_curve(a, core::Matrix4::identity()),
                              **segment_to_curve(b, core::Matrix4::identity())};
    return c;
  };
  const auto band = ruled_arc_pair_surface(quarter(10, 0), core::Matrix4::identity(), quarter(5, 20),
                                           core::Matrix4::identity(), curves(quarter(10, 0), quarter(5, 20)), 20.0);
  ASSERT_TRUE(band.has_value());
  ASSERT_TRUE(std::holds_alternative<geometry::RevolutionSurface>(*band));
  // Its normal at the middle points away from the axis (the loop runs
  // counter-clockwise about the travel).
  const auto n = geometry::surface_normal(*band, 0.5, kPi / 4);
  // The middle of the quarter faces the direction (1, 1), so a positive x + y means outwards.
  EXPECT_GT(n.x + n.y, 0.0);
  // The same arc turned about the axis, a line, and arcs in one plane.
  EXPECT_FALSE(ruled_arc_pair_surface(quarter(10, 0), core::Matrix4::identity(), quarter(5, 20, 0.1),
                                      core::Matrix4::identity(), curves(quarter(10, 0), quarter(5, 20, 0.1)), 20.0)
                   .has_value());
  EXPECT_FALSE(ruled_arc_pair_surface(sections::segment::Line{{10, 0, 0}, {0, 10, 0}}, core::Matrix4::identity(),
                                      quarter(5, 20), core::Matrix4::identity(), {}, 20.0)
                   .has_value());
  // Both arcs at height 0 leave no distance along the axis, so the span would be a flat ring.
  EXPECT_FALSE(ruled_arc_pair_surface(quarter(10, 0), core::Matrix4::identity(), quarter(5, 0),
                                      core::Matrix4::identity(), curves(quarter(10, 0), quarter(5, 0)), 20.0)
                   .has_value());
  // The placement carries the second arc into place.
  const auto placed = ruled_arc_pair_surface(quarter(10, 0), core::Matrix4::identity(), quarter(5, 0),
                                             core::Matrix4::from_translation({0, 0, 20}),
                                             curves(quarter(10, 0), quarter(5, 20)), 20.0);
  // Here the second arc is given at height 0 with a shift of 20, while its curve is already at
  // height 20.
  EXPECT_TRUE(placed.has_value());
}

}  // namespace
}  // namespace lv::modeling
