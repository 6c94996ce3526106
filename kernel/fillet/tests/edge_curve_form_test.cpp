/*
 * Checks which kernel curves fillet_edge_curve_form turns into the NURBS curve a fillet edge
 * carries, and that it returns nothing for a parameter curve.
 */
#include "kernel/fillet/edge_curve_form.hpp"

#include <gtest/gtest.h>

#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using core::Vector4;
using geometry::Curve;
using geometry::Surface;

TEST(FilletEdgeCurveForm, KernelCurvesBecomeNurbsCurves) {
  const auto line = fillet_edge_curve_form(Curve{geometry::Line{{1, 2, 3}, {4, 6, 8}}});
  ASSERT_TRUE(line);
  const auto& l = std::get<NurbsCurve>(*line);
  // A line becomes a degree 1 curve over [0, 1] with its end points as control points of weight 1,
  // so start and end keep their order.
  EXPECT_EQ(l.knot_vec.knots, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(l.control_points, (std::vector<Vector4>{{1, 2, 3, 1}, {4, 6, 8, 1}}));

  const NurbsCurve arc = geometry::nurbs_circle_arc(0.0, 1.0);
  const auto same = fillet_edge_curve_form(Curve{arc});
  ASSERT_TRUE(same);
  // A curve that is already NURBS must come through exactly equal, with no refit.
  EXPECT_EQ(std::get<NurbsCurve>(*same), arc);

  // An intersection curve comes as the NURBS form of its leader.
  const Surface floor = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Surface wall = geometry::Plane{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The leader lies in the wall x = 0 but 0.01 above the floor z = 0. Equality with its NURBS form
  // below therefore shows that the leader is taken as it stands and not pulled onto the two
  // surfaces.
  const Curve leader = geometry::Line{{0, -1, 0.01}, {0, 1, 0.01}};
  const auto x = fillet_edge_curve_form(Curve{geometry::IntersectionCurve{floor, wall, leader, std::nullopt, std::nullopt}});
  ASSERT_TRUE(x);
  EXPECT_EQ(std::get<NurbsCurve>(*x), *geometry::curve_to_nurbs(leader));

  // A parameter curve has no NURBS form here.
  const Curve on_plane = geometry::ParameterCurve{geometry::Curve2D{geometry::Line2D{{0, 0}, {1, 1}}}, floor};
  EXPECT_FALSE(fillet_edge_curve_form(on_plane));
}

}  // namespace
}  // namespace lv::fillet
