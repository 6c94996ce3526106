/*
 * Checks the pieces that turn section loops into faces: wires copied from edge loops, the planes
 * of the end caps, and the recognition of straight curves and flat ruled patches. The cap tests
 * take their input from one helper, which makes a single square section and can place it by a
 * matrix. Refusals are compared by their full message.
 */
#include "kernel/modeling/skin_faces.hpp"

#include <gtest/gtest.h>

#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;
using geometry::KnotVec;
using geometry::NurbsCurve;

// The loop stays in its own plane at height z; m is only stored as the section's transform, so the
// code under test has to apply it. The square spans 0 to 2, which puts its centre at (1, 1, z).
std::vector<sections::SkinSection> square_at(double z, core::Matrix4 m = core::Matrix4::identity()) {
  sections::SkinSection s;
  s.loops.push_back(*sections::profile_loop_segments(sections::testing::plane_at(z),
                                                     sections::testing::rectangle(0, 0, 2, 2)));
  s.transform = m;
  return {s};
}

TEST(SkinFaces, WireCopiesShareTheLoopsEdges) {
  std::vector<topology::Vertex> v;
  for (const Point3 p : {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{1, 1, 0}, Point3{0, 1, 0}}) v.emplace_back(p);
  EdgeLoop loop;
  for (std::size_t k = 0; k < 4; ++k) {
    // Neighbouring edges use the same vertex objects, not equal points, and the last edge returns
    // to v[0].
    loop.push_back(topology::Edge::make(v[k], v[(k + 1) % 4], geometry::Line{v[k].point(), v[(k + 1) % 4].point()}));
  }
  const std::vector<EdgeLoop> loops{loop};
  const auto plain = wire_copies(loops);
  const auto inverted = inverted_wire_copies(loops);
  ASSERT_EQ(plain.size(), 1u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(plain[0].edges[k].same(loop[k]));
    EXPECT_TRUE(plain[0].edges[k].orientation);
    // Turning a loop round takes both a reversed order and reversed edges: edge 3 backwards runs
    // v0 to v3, where edge 2 backwards starts. Either change alone would break the chain.
    EXPECT_TRUE(inverted[0].edges[k].same(loop[3 - k]));
    EXPECT_FALSE(inverted[0].edges[k].orientation);
  }
  EXPECT_TRUE(inverted[0].is_closed());
}

TEST(SkinFaces, CapPlanes) {
  const auto up = section_cap_plane(square_at(5), 0, false);
  ASSERT_TRUE(up.has_value());
  testing::expect_near(up->o, {1, 1, 5}, 1e-12);
  testing::expect_near(up->p - up->o, {1, 0, 0}, 1e-12);
  testing::expect_near(up->q - up->o, {0, 1, 0}, 1e-12);
  const auto down = section_cap_plane(square_at(5), 0, true);
  // Only the second axis flips, which turns the plane's normal to -z.
  testing::expect_near(down->q - down->o, {0, -1, 0}, 1e-12);
  // A section facing x: the auxiliary axis becomes y.
  const core::Matrix4 turn{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
  const auto side = section_cap_plane(square_at(0, turn), 0, false);
  ASSERT_TRUE(side.has_value());
  testing::expect_near(core::cross(side->p - side->o, side->q - side->o), {1, 0, 0}, 1e-12);
  testing::expect_near(side->p - side->o, {0, 1, 0}, 1e-12);

  // No area, and a bent section.
  auto flat = square_at(0, core::Matrix4::from_nonuniform_scale(1, 0, 1));
  EXPECT_EQ(section_cap_plane(flat, 0, false).error().message, "a cap section encloses no area");
  auto bent = square_at(0);
  // The corner is stored twice, as the end of one segment and the start of the next; both must
  // move or the loop comes apart.
  std::get<sections::segment::Line>(bent[0].loops[0][1]).to.z = 0.5;
  std::get<sections::segment::Line>(bent[0].loops[0][2]).from.z = 0.5;
  // With one corner at 0.5, the fitted plane passes 0.125 above or below each corner, about 0.123
  // measured along its tilted normal.
  EXPECT_EQ(section_cap_plane(bent, 0, false).error().message, "cap section 0 is not planar (deviation 0.12)");
}

TEST(SkinFaces, CurveFromBsplineAndFlatPatches) {
  const NurbsCurve unit{KnotVec{{0, 0, 1, 1}}, {{0, 0, 0, 1}, {2, 0, 0, 1}}};
  EXPECT_TRUE(std::holds_alternative<geometry::Line>(curve_from_bspline(unit)));
  NurbsCurve heavy = unit;
  // The point is still (2, 0, 0) after division by its weight, yet a weight off by 1e-11 is enough
  // to keep the curve a NURBS.
  heavy.control_points[1] = {2 * (1 + 1e-11), 0, 0, 1 + 1e-11};
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(curve_from_bspline(heavy)));

  const NurbsCurve above{KnotVec{{0, 0, 1, 1}}, {{0, 0, 1, 1}, {2, 0, 1, 1}}};
  EXPECT_TRUE(ruled_patch_is_planar(unit.control_points, above, 1.0));
  NurbsCurve lifted = above;
  // The shift is sideways in y: the two lines become skew, so no plane holds all four ends.
  lifted.control_points[1].y = 1e-3;
  EXPECT_FALSE(ruled_patch_is_planar(unit.control_points, lifted, 1.0));
  // All four points lie on the x axis and span no plane, so the patch does not count as planar.
  const NurbsCurve collinear{KnotVec{{0, 0, 1, 1}}, {{3, 0, 0, 1}, {4, 0, 0, 1}}};
  EXPECT_FALSE(ruled_patch_is_planar(unit.control_points, collinear, 1.0));
  EXPECT_EQ(consecutive_sections_error().message, "consecutive sections coincide");
}

}  // namespace
}  // namespace lv::modeling
