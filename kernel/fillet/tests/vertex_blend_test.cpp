// The vertex blend's Coons patch and its refusals.

#include "kernel/fillet/vertex_blend.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using core::Vector3;

// A straight side from a to b whose cross direction is `into`.
PatchSide line_side(Point3 a, Point3 b, Vector3 into) {
  // The three callables give, at x from 0 to 1, the point, its derivative and the cross direction.
  // The derivative is b - a unnormalized, so its length is the side's length.
  return {[a, b](double x) { return a + (b - a) * x; }, [a, b](double) { return b - a; },
          [into](double) { return into; }};
}

// The four sides run head to tail round the square, so the third goes from p11 back to p01 and the
// fourth from p01 to p00, against the direction in which u and v grow.
TEST(CoonsPatch, FlatSquareIsAPlanarBilinearNet) {
  const Point3 p00{0, 0, 0}, p10{2, 0, 0}, p11{2, 2, 0}, p01{0, 2, 0};
  const std::array<PatchSide, 4> sides = {line_side(p00, p10, {0, 1, 0}), line_side(p10, p11, {-1, 0, 0}),
                                          line_side(p11, p01, {0, -1, 0}), line_side(p01, p00, {1, 0, 0})};
  const auto s = coons_patch_surface(sides);
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_EQ(s->control_points.size(), 17u);
  ASSERT_EQ(s->control_points[0].size(), 17u);
  std::vector<double> knots{0, 0, 0, 0};
  // The interior knots are 2/16 to 14/16, leaving out 1/16 and 15/16: 4 + 13 + 4 = 21 knots, which
  // is what 17 control points of degree 3 need.
  for (int i = 2; i <= 14; ++i) knots.push_back(i / 16.0);
  for (int i = 0; i < 4; ++i) knots.push_back(1);
  for (const auto* kv : {&s->knot_vecs.first, &s->knot_vecs.second}) {
    ASSERT_EQ(kv->size(), knots.size());
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR((*kv)[i], knots[i], 1e-15);
  }
  // A B-spline surface lies in the convex hull of its control points, so a flat net proves
  // flatness between the samples below as well.
  for (const auto& row : s->control_points) {
    for (const Point3& p : row) EXPECT_NEAR(p.z, 0.0, 1e-12);
  }
  // The bilinear square: the point at (u, v) is (2u, 2v).
  for (const double u : {0.0, 0.3, 0.5, 1.0}) {
    // The values of u and v differ so that swapped parameters show: (0.3, 0.7) must give (0.6,
    // 1.4, 0), not (1.4, 0.6, 0).
    for (const double v : {0.0, 0.7, 1.0}) {
      const Point3 p = geometry::surface_subs(geometry::Surface{*s}, u, v);
      EXPECT_NEAR(core::distance(p, Point3{2 * u, 2 * v, 0}), 0.0, 1e-12);
    }
  }
}

TEST(CoonsPatch, CrossingSidesFoldOver) {
  // The top side runs beyond the bottom one, so the patch turns over.
  const Point3 p00{0, 0, 0}, p10{2, 0, 0}, p11{-1, -1, 0}, p01{3, -1, 0};
  // From p00 to p10 x grows from 0 to 2, but from p01 to p11 it falls from 3 to -1, so the
  // direction along u reverses across the patch.
  const std::array<PatchSide, 4> sides = {line_side(p00, p10, {0, 1, 0}), line_side(p10, p11, {-1, 0, 0}),
                                          line_side(p11, p01, {0, -1, 0}), line_side(p01, p00, {1, 0, 0})};
  const auto s = coons_patch_surface(sides);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), "the corner patch folds over (blend size too large for this corner)");
}

TEST(VertexBlendPatch, Refusals) {
  const topology::Vertex a(Point3{0, 0, 0}), b(Point3{1, 0, 0}), c(Point3{0, 1, 0});
  const auto side = [](const topology::Vertex& p, const topology::Vertex& q, Vector3 guide) {
    return HoleSide{HoleSide::Kind::Blend, guide, {modeling::new_edge_checked(p, q)}};
  };
  // One edge per side, with equal normals, so that the normals give no cause for refusal.
  const std::vector<HoleSide> unsplit{side(a, b, {0, 0, 1}), side(b, c, {0, 0, 1}), side(c, a, {0, 0, 1})};
  EXPECT_EQ(vertex_blend_patch(unsplit, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}).error(),
            "internal: corner hole sides are not split at their midpoints");
  // Split sides whose reference normals cancel.
  const topology::Vertex ab(Point3{0.5, 0, 0}), bc(Point3{0.5, 0.5, 0}), ca(Point3{0, 0.5, 0});
  const auto split = [](const topology::Vertex& p, const topology::Vertex& m, const topology::Vertex& q) {
    return HoleSide{HoleSide::Kind::Blend, {0, 0, 1}, {modeling::new_edge_checked(p, m), modeling::new_edge_checked(m, q)}};
  };
  // Each side now has two edges meeting at its midpoint vertex, which gets past the refusal above;
  // the normals below sum to zero and leave no direction.
  const std::vector<HoleSide> sides{split(a, ab, b), split(b, bc, c), split(c, ca, a)};
  EXPECT_EQ(vertex_blend_patch(sides, {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}}).error(),
            "the corner is too twisted for a vertex blend");
}

}  // namespace
}  // namespace lv::fillet
