/*
 * Checks the curvature combs sampled along a body's edges, and the point-wise curve derivatives,
 * against values known from the geometry. The comb tests build a small solid, take edge ids from
 * its face lookup table and compare each comb with the table's own curve for that edge. Refused
 * requests are expected back as error values with a kind and a message, including a fault thrown
 * on purpose through a guard probe. The derivative test works on bare curves without a body.
 */
#include "kernel/analysis/curvature_combs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "kernel/adapter/face_table.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::analysis {
namespace {

using core::Point3;
using core::Vector3;
using testing::expect_near;

// Every edge of a cylinder of radius 5 about z: the rim arcs bend by 1/5
// towards the axis, the straight edges not at all.
TEST(EdgeCurvatureCombs, RimsAndStraightEdges) {
  const api::BodyHandle body = testing::cylinder(5, 8);
  const adapter::FaceTable table = adapter::face_lookup_table(topology::solid_of(body).value()->boundaries);
  std::vector<std::uint32_t> ids;
  // An edge id is its position in the table's edge list, so asking for the ids in order lets comb
  // k be checked against table.edges[k].
  for (std::uint32_t e = 0; e < table.edges.size(); ++e) ids.push_back(e);
  const auto combs = edge_curvature_combs(body, ids, 9);
  ASSERT_TRUE(combs.has_value()) << combs.error().message;
  ASSERT_EQ(combs->size(), ids.size());
  std::size_t rims = 0, lines = 0;
  for (std::size_t k = 0; k < combs->size(); ++k) {
    const CurvatureComb& comb = (*combs)[k];
    SCOPED_TRACE(::testing::Message() << "edge " << k);
    EXPECT_EQ(comb.edge_id, ids[k]);
    ASSERT_EQ(comb.points.size(), 9u);
    ASSERT_EQ(comb.normals.size(), 9u);
    ASSERT_EQ(comb.curvatures.size(), 9u);
    // The curve's type, not the sampled curvature, picks the expectation, so a rim that wrongly
    // came back flat would still fail.
    const bool straight = std::holds_alternative<geometry::Line>(table.edges[k].curve());
    (straight ? lines : rims) += 1;
    for (std::size_t i = 0; i < comb.points.size(); ++i) {
      const Point3 p = comb.points[i];
      if (straight) {
        EXPECT_EQ(comb.curvatures[i], 0.0);
        EXPECT_EQ(comb.normals[i], (Vector3{0, 0, 0}));
      } else {
        EXPECT_NEAR(comb.curvatures[i], 0.2, 1e-9);
        // The axis is the z axis, so dropping z and negating x and y gives the inward direction: a
        // sample at (3, 4, 8) expects (-0.6, -0.8, 0).
        expect_near(comb.normals[i], core::normalize(Vector3{-p.x, -p.y, 0}), 1e-9);
      }
    }
  }
  // The side is made of four quarter faces, giving four arcs on each of the two rims and four
  // straight edges between them.
  EXPECT_EQ(rims, 8u);
  EXPECT_EQ(lines, 4u);
}

// Counts below two take the two ends of the curve's own range; repeated ids
// repeat their comb.
TEST(EdgeCurvatureCombs, SampleCountsIdsAndOrder) {
  const api::BodyHandle body = testing::cylinder(5, 8);
  const adapter::FaceTable table = adapter::face_lookup_table(topology::solid_of(body).value()->boundaries);
  const geometry::Curve curve = table.edges[0].curve();
  for (const std::size_t count : {0u, 1u, 2u}) {
    SCOPED_TRACE(count);
    const std::uint32_t ids[] = {0};
    const auto combs = edge_curvature_combs(body, ids, count);
    ASSERT_TRUE(combs.has_value());
    ASSERT_EQ(combs->at(0).points.size(), 2u);
    expect_near(combs->at(0).points[0], geometry::curve_front(curve), 1e-12);
    expect_near(combs->at(0).points[1], geometry::curve_back(curve), 1e-12);
  }
  const std::uint32_t twice[] = {3, 3};
  const auto repeated = edge_curvature_combs(body, twice, 5);
  ASSERT_TRUE(repeated.has_value());
  ASSERT_EQ(repeated->size(), 2u);
  EXPECT_EQ(repeated->at(0), repeated->at(1));
  // An empty request succeeds with an empty list; it is not an error.
  const auto none = edge_curvature_combs(body, {}, 5);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(EdgeCurvatureCombs, Refusals) {
  const api::BodyHandle box = testing::box({0, 0, 0}, {1, 1, 1});
  // Edge 0 exists and 99 does not, as a box has 12 edges: one unknown id refuses the whole request
  // instead of giving a partial result.
  const std::uint32_t ids[] = {0, 99};
  const auto missing = edge_curvature_combs(box, ids, 4);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no edge 99");
  EXPECT_EQ(api::kind_code(missing.error().kind), 1);

  const auto mesh_only = edge_curvature_combs(adapter::testing::mesh_only_body(), ids, 4);
  ASSERT_FALSE(mesh_only.has_value());
  EXPECT_EQ(mesh_only.error().kind, api::KernelErrorKind::MeshOnlyBody);

  // Throws only under the combs label. The probe stays active until the test ends, so it has to
  // come after the calls above that expect other errors.
  const api::ScopedGuardProbe probe([](std::string_view label) {
    if (label == kCurvatureCombsLabel) throw core::KernelFault("probe");
  });
  const std::uint32_t first[] = {0};
  const auto crashed = edge_curvature_combs(box, first, 4);
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error().message, "kernel crashed during curvature combs: probe");
  EXPECT_EQ(crashed.error().kind, api::KernelErrorKind::KernelCrashed);
}

// A cubic whose first two control points coincide has no analytic
// tangent at its start: the difference quotient over 1e-5 of the range
// stands in, pointing along the curve.
TEST(CurvePointDerivatives, DifferenceQuotientWhereTheDerivativeVanishes) {
  const geometry::Curve curve = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(3), std::vector<Point3>{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  // The start derivative is three times the step between the first two control points, hence
  // exactly zero here.
  ASSERT_EQ(geometry::curve_der(curve, 0.0), (Vector3{0, 0, 0}));
  const auto d = curve_point_derivatives(curve, 0.0, 0.0, 1.0);
  ASSERT_TRUE(d.has_value());
  // Near the start the curve is about 3t^2 (1, 1, 0), so this quotient is roughly (3e-5, 3e-5, 0):
  // tiny, but with a usable direction.
  const Vector3 expected = (geometry::curve_subs(curve, 1e-5) - geometry::curve_subs(curve, 0.0)) / 1e-5;
  expect_near(d->first, expected, 1e-12);
  EXPECT_GT(core::magnitude(d->first), 0.0);
  expect_near(d->point, {0, 0, 0}, 0.0);
  // The second derivative stays analytic.
  expect_near(d->second, geometry::curve_der2(curve, 0.0), 1e-12);

  // A line has no second derivative; a range of zero width gives no
  // difference quotient for a vanishing tangent.
  const geometry::Curve line = geometry::Line{{0, 0, 0}, {3, 4, 0}};
  const auto l = curve_point_derivatives(line, 0.5, 0.0, 1.0);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->first, (Vector3{3, 4, 0}));
  EXPECT_EQ(l->second, (Vector3{0, 0, 0}));
  // Both ends coincide, so the tangent is zero at every parameter, and a range from 0.5 to 0.5
  // leaves a step of zero to divide by.
  const geometry::Curve dot = geometry::Line{{1, 1, 1}, {1, 1, 1}};
  EXPECT_FALSE(curve_point_derivatives(dot, 0.5, 0.5, 0.5).has_value());
}

}  // namespace
}  // namespace lv::analysis
