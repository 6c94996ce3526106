#include "kernel/geometry/surface_line_curve.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_forms.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector4;
using testing_support::expect_near;
using testing_support::fault_text;
using testing_support::samples;

NurbsSurface homogeneous(const BsplineSurface<Point3>& b) {
  NurbsSurface s{b.knot_vecs, {}};
  for (const auto& row : b.control_points) s.control_points.push_back(points_to_homogeneous(row));
  return s;
}

// Degree 2 in v over [0, 2] with a full-multiplicity knot at 1 (six columns),
// three rows of degree 2 in u; column 2 repeats column 3 in every row unless
// `nudge` moves one point of row 1.
NurbsSurface joined_surface(double nudge) {
  NurbsSurface s{{KnotVec{{0, 0, 0, 1, 1, 1}}, KnotVec{{0, 0, 0, 1, 1, 1, 2, 2, 2}}}, {}};
  for (int i = 0; i < 3; ++i) {
    const double x = i;
    const double w = 1.0 + 0.2 * i;
    std::vector<Vector4> row{{x * w, 0, 0, w},       {x * w, 0.5 * w, 0.3 * w, w}, {x * w, w, 0.2 * w, w},
                             {x * w, w, 0.2 * w, w}, {x * w, 1.5 * w, 0, w},       {x * w, 2 * w, 0.1 * w, w}};
    s.control_points.push_back(std::move(row));
  }
  s.control_points[1][2].z += nudge;
  return s;
}

TEST(SurfaceLineCurve, BilinearPatchGivesTheQuadraticThroughThreeSamples) {
  const NurbsSurface s = homogeneous(bspline_surface_from_plane(Plane{{0, 0, 0}, {2, 0, 1}, {0, 3, 0}}));
  const NurbsSurface twisted = [&] {
    NurbsSurface t = s;
    t.control_points[1][1].z += 1.5;  // a hyperbolic paraboloid
    return t;
  }();
  const Point2 a{0.1, 0.2};
  const Point2 b{0.9, 0.7};
  const NurbsCurve c = sample_surface_line_to_curve_in_fillet(twisted, a, b);
  EXPECT_EQ(c.knot_vec.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  ASSERT_EQ(c.control_points.size(), 3u);
  // Bilinear along a straight line is quadratic: the curve is the surface line.
  for (const double t : samples(0, 1, 10)) {
    expect_near(nurbs_curve_subs(c, t), nurbs_surface_subs(twisted, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t),
                1e-14);
  }
  EXPECT_EQ(c.control_points.front(), bspline_surface_der_mn_homogeneous(twisted, 0, 0, a.x, a.y));
}

TEST(SurfaceLineCurve, RationalPatchIsReproducedWithinOneSpan) {
  // A quarter of a cylinder: degree 1 along the axis, rational degree 2 around.
  const NurbsSurface cyl = revolved_segment_nurbs_surface(Line{{1, 0, 0}, {1, 0, 2}}, {0, 0, 0}, {0, 0, 1},
                                                          core::Matrix4::identity(), true);
  const auto [pu, pv] = bspline_surface_degrees(cyl);
  const auto [ur, vr] = bspline_surface_parameter_range(cyl);
  const Point2 a{ur.first + 0.1 * (ur.second - ur.first), vr.first + 0.01 * (vr.second - vr.first)};
  const Point2 b{ur.first + 0.8 * (ur.second - ur.first), vr.first + 0.2 * (vr.second - vr.first)};
  const NurbsCurve c = sample_surface_line_to_curve_in_fillet(cyl, a, b);
  EXPECT_EQ(bspline_curve_degree(c), pu + pv);
  for (const double t : samples(0, 1, 16)) {
    expect_near(nurbs_curve_subs(c, t), nurbs_surface_subs(cyl, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t),
                1e-12);
  }
}

TEST(SurfaceLineCurve, ZeroLengthSegmentAndDegreeZero) {
  const NurbsSurface s = homogeneous(test::wavy_bspline());
  const NurbsCurve c = sample_surface_line_to_curve_in_fillet(s, {0.3, 0.6}, {0.3, 0.6});
  const Vector4 at = bspline_surface_der_mn_homogeneous(s, 0, 0, 0.3, 0.6);
  for (const Vector4& h : c.control_points) EXPECT_TRUE(core::near(h, at));

  const NurbsSurface flat{{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {{Vector4{1, 2, 3, 1}}}};
  EXPECT_EQ(fault_text([&] { (void)sample_surface_line_to_curve_in_fillet(flat, {0, 0}, {1, 1}); }),
            "a surface of degree 0 in both directions has no line curve");
}

TEST(RemoveDoubledColumns, FullMultiplicityJoinLosesOneKnotAndOneColumn) {
  const NurbsSurface s = joined_surface(0.0);
  const NurbsSurface r = bspline_surface_remove_doubled_columns(s);
  EXPECT_EQ(r.knot_vecs.second.knots, (std::vector<double>{0, 0, 0, 1, 1, 2, 2, 2}));
  EXPECT_EQ(r.knot_vecs.first, s.knot_vecs.first);
  for (const auto& row : r.control_points) EXPECT_EQ(row.size(), 5u);
  for (const double u : samples(0, 1, 6)) {
    for (const double v : samples(0, 2, 12)) {
      expect_near(nurbs_surface_subs(r, u, v), nurbs_surface_subs(s, u, v), 1e-12);
    }
  }
}

TEST(RemoveDoubledColumns, UnequalColumnsAndShortRunsAreKept) {
  // Columns 2 and 3 apart by more than 1e-6 in one row only.
  const NurbsSurface apart = joined_surface(2e-6);
  EXPECT_EQ(bspline_surface_remove_doubled_columns(apart), apart);
  // Within the tolerance they count as equal.
  EXPECT_EQ(bspline_surface_remove_doubled_columns(joined_surface(5e-7)).control_points[0].size(), 5u);

  // A run of exactly the degree (knot 1 twice at degree 2) is never touched,
  // equal neighbouring columns or not.
  NurbsSurface run{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 0, 1, 1, 2, 2, 2}}}, {}};
  for (int i = 0; i < 2; ++i) {
    run.control_points.push_back({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}});
    for (auto& p : run.control_points.back()) p.y = i;
  }
  EXPECT_EQ(bspline_surface_remove_doubled_columns(run), run);
  EXPECT_TRUE(doubled_column_indices(run.knot_vecs.second, 2, run.control_points, 3, 5).empty());
  // The same rule with degree 1 finds the column at the start of the run.
  EXPECT_EQ(doubled_column_indices(run.knot_vecs.second, 1, run.control_points, 2, 5),
            (std::vector<std::size_t>{3}));
}

TEST(RemoveDoubledColumns, MalformedSurfacesAreFaults) {
  EXPECT_EQ(fault_text([] { (void)bspline_surface_remove_doubled_columns(NurbsSurface{}); }),
            "The control point must not be empty.");
  NurbsSurface flat_u = joined_surface(0.0);
  flat_u.knot_vecs.first = KnotVec{{1, 1, 1, 1, 1, 1}};
  EXPECT_NE(fault_text([&] { (void)bspline_surface_remove_doubled_columns(flat_u); }), "no fault");
}

}  // namespace
}  // namespace lv::geometry
