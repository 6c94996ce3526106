#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/fillet/face_merge.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::fillet::test {
namespace {

// A tube (radii 5 and 10, height 20) turned from a profile whose outer side
// has a corner-free vertex at mid-height: every side is in quarter faces and
// the outer wall in two rings of them, split by the circle at z = 10.
std::vector<topology::Face> split_tube_faces() {
  modeling::profile::Segments path{{5, 0}, {}};
  for (const core::Point2 p : {core::Point2{10, 0}, {10, 10}, {10, 20}, {5, 20}, {5, 0}})
    path.segments.push_back(modeling::profile::Line{p});
  const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto face = modeling::face_from_profile(frame, path, {});
  if (!face) throw std::runtime_error(face.error().message);
  const auto body = modeling::revolve(*face, {0, 0, 0}, {0, 0, 1}, 360);
  if (!body) throw std::runtime_error(body.error().message);
  return shell_faces(*body);
}

TEST(SameSurfaceMerge, PiecesOfTheWallBesideASplitSelectedChainJoin) {
  const auto faces = split_tube_faces();
  // The two halves of one outer meridian line: no face borders both.
  const auto lower = edges_where(faces, [](Point3 a, Point3 b) {
    return (same_point(a, {10, 0, 0}) && same_point(b, {10, 0, 10})) || (same_point(b, {10, 0, 0}) && same_point(a, {10, 0, 10}));
  });
  const auto upper = edges_where(faces, [](Point3 a, Point3 b) {
    return (same_point(a, {10, 0, 10}) && same_point(b, {10, 0, 20})) || (same_point(b, {10, 0, 10}) && same_point(a, {10, 0, 20}));
  });
  ASSERT_EQ(lower.size(), 1u);
  ASSERT_EQ(upper.size(), 1u);
  const std::vector<topology::Edge> chain{lower[0], upper[0]};

  const auto out = merge_same_surface_faces(faces, chain);
  // The quarter faces on either side of the meridian: lower and upper joined.
  ASSERT_EQ(out.size(), faces.size() - 2);
  // Each joined face: one wire of six edges around both pieces, on a copy
  // of the lower piece's surface, its flag kept, no stable id; the outline
  // spans a quarter turn and twice the lower piece's profile parameter.
  std::size_t joined = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    bool old = false;
    for (const auto& f : faces) old = old || out[k].surface_cell.same_cell(f.surface_cell);
    if (old) continue;
    ++joined;
    EXPECT_EQ(out[k].id, 0u);
    ASSERT_EQ(out[k].boundaries.size(), 1u);
    EXPECT_EQ(out[k].boundaries[0].edges.size(), 6u);
    EXPECT_TRUE(out[k].boundaries[0].is_closed());
    const auto area = wire_parameter_area(out[k].boundaries[0], out[k].surface());
    ASSERT_TRUE(area.has_value());
    EXPECT_NEAR(std::abs(*area), std::numbers::pi, 1e-9);
  }
  EXPECT_EQ(joined, 2u);
  const auto merged = api::BodyHandle::make<topology::SolidBody>(
      adapter::solid_from_shells({topology::Shell{out}}, "fillet").value());
  modeling::testing::expect_valid(merged, true);
  // The joined faces reach past their surface's profile segment (to twice
  // its parameter); they still measure the whole wall.
  const double volume = std::numbers::pi * (10 * 10 - 5 * 5) * 20;
  EXPECT_NEAR(body_volume(merged), volume, volume * 1e-9);

  // One selected half alone: its two faces border it, nothing to do.
  const auto alone = merge_same_surface_faces(faces, std::span(chain).first(1));
  ASSERT_EQ(alone.size(), faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_TRUE(alone[i].surface_cell.same_cell(faces[i].surface_cell));
  EXPECT_EQ(merge_same_surface_faces(faces, {}).size(), faces.size());
}

TEST(SameSurfaceMerge, WireAreasInTheParameterDomain) {
  const auto faces = split_tube_faces();
  // A quarter face of the wall encloses an area; its sense follows the face.
  std::size_t areas = 0;
  for (const auto& f : faces) {
    if (std::holds_alternative<geometry::Plane>(f.surface())) continue;
    const geometry::Surface s = f.surface();
    const auto a = wire_parameter_area(f.boundaries.at(0), s);
    ASSERT_TRUE(a.has_value());
    EXPECT_GT(std::abs(*a), 0.0);
    const auto back = wire_parameter_area(f.boundaries.at(0).inverse(), s);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, -*a, 1e-9 * std::abs(*a));
    ++areas;
  }
  EXPECT_GT(areas, 0u);
}

// The primitive ball's lunes, each meeting the poles along meridians a
// quarter turn apart: two beside each other, joined across the meridian
// between them, reach each pole along meridians half a turn apart, three a
// three-quarter turn apart the short way round. Walked along the pole lines
// the way that keeps the face on the left, the joined outline encloses what
// its lunes do, and walked back what the others do.
TEST(SameSurfaceMerge, LunesJoinedAcrossMeridiansEncloseTheirAreas) {
  const auto body = modeling::make_sphere({0, 0, 0}, 10);
  ASSERT_TRUE(body.has_value());
  const auto faces = shell_faces(*body);
  ASSERT_EQ(faces.size(), 4u);
  const geometry::Surface ball = faces[0].surface();
  std::vector<double> lune;
  for (const auto& f : faces) {
    const auto a = wire_parameter_area(f.boundaries.at(0), ball);
    ASSERT_TRUE(a.has_value());
    lune.push_back(*a);
  }
  EXPECT_GT(lune[0], 0.0);
  for (std::size_t k = 1; k < 4; ++k) EXPECT_NEAR(lune[k], lune[0], 1e-9 * std::abs(lune[0]));
  for (const std::size_t n : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << n << " lunes");
    std::vector<std::size_t> group(n);
    for (std::size_t k = 0; k < n; ++k) group[k] = k;
    const auto joined = n == 1 ? std::optional{faces[0]}
                               : merge_face_group(faces, group, [](const std::vector<topology::Wire>& wires) {
                                   return wires.size() == 1 ? std::optional<std::size_t>{0} : std::nullopt;
                                 });
    ASSERT_TRUE(joined.has_value());
    const topology::Wire& outline = joined->boundaries.at(0);
    const auto a = wire_parameter_area(outline, ball);
    ASSERT_TRUE(a.has_value());
    EXPECT_NEAR(*a, static_cast<double>(n) * lune[0], 1e-9 * std::abs(lune[0]));
    const auto back = wire_parameter_area(outline.inverse(), ball);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, static_cast<double>(4 - n) * lune[0], 1e-9 * std::abs(lune[0]));
  }
}

// The split tube with its top rim selected (the top's quarter faces joined
// into one annulus first): taking out the upper wall's meridian at the rim
// joins the two quarter faces beside it and the rim's two arcs at its end
// into one half circle through it, in the first arc's place in the
// selection. The shell stays a valid solid of the tube's volume. A seam
// whose end keeps another edge, a seam between a plane and the wall and a
// seam whose end is off the chain are left alone.
TEST(SameSurfaceMerge, TakingASeamOutJoinsItsFacesAndTheChainAtItsEnd) {
  const auto tube = split_tube_faces();
  const auto rim = edges_where(tube, [](Point3 a, Point3 b) {
    return std::fabs(a.z - 20) < 1e-9 && std::fabs(b.z - 20) < 1e-9 &&
           std::fabs(std::hypot(a.x, a.y) - 10) < 1e-9 && std::fabs(std::hypot(b.x, b.y) - 10) < 1e-9;
  });
  ASSERT_EQ(rim.size(), 4u);
  const auto faces = merge_coplanar_faces(tube, rim);
  ASSERT_LT(faces.size(), tube.size());
  const auto seam_at = [&](Point3 a, Point3 b) {
    const auto found = edges_where(faces, [&](Point3 p, Point3 q) {
      return (same_point(p, a) && same_point(q, b)) || (same_point(p, b) && same_point(q, a));
    });
    if (found.size() != 1) throw std::runtime_error("no such edge");
    return found[0];
  };
  const topology::Edge upper = seam_at({10, 0, 10}, {10, 0, 20});
  const topology::Vertex top = upper.vertices[0].point().z > 15.0 ? upper.vertices[0] : upper.vertices[1];
  const topology::Vertex middle = upper.vertices[0].point().z > 15.0 ? upper.vertices[1] : upper.vertices[0];

  const auto join = join_across_seam(faces, rim, upper, top);
  ASSERT_TRUE(join.has_value());
  EXPECT_EQ(join->faces.size(), faces.size() - 1);
  ASSERT_EQ(join->selected.size(), 3u);
  std::size_t kept = 0;
  for (const auto& e : join->selected) {
    for (const auto& r : rim) kept += e.same(r) ? 1 : 0;
  }
  EXPECT_EQ(kept, 2u);
  // The new edge sits where the first of the two arcs at the end was.
  std::size_t first_at_top = 0;
  while (!(rim[first_at_top].vertices[0].same(top) || rim[first_at_top].vertices[1].same(top))) ++first_at_top;
  const topology::Edge& half = join->selected.at(first_at_top);
  for (const auto& r : rim) EXPECT_FALSE(half.same(r));
  const geometry::Curve curve = half.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  bool through_top = false;
  for (int k = 0; k <= 16; ++k) {
    const Point3 x = geometry::curve_subs(curve, t0 + (t1 - t0) * k / 16.0);
    EXPECT_NEAR(std::hypot(x.x, x.y), 10.0, 1e-9);
    EXPECT_NEAR(x.z, 20.0, 1e-12);
    through_top = through_top || (same_point(x, {10, 0, 20}, 1e-9));
  }
  EXPECT_TRUE(through_top);
  EXPECT_NEAR(core::distance(half.front().point(), half.back().point()), 20.0, 1e-9);
  for (const auto& f : join->faces) {
    for (const auto& w : f.boundaries) {
      EXPECT_TRUE(w.is_closed());
      for (const auto& e : w.edges) EXPECT_FALSE(e.same(upper));
    }
  }
  const auto merged = checked_body(join->faces);
  const double volume = std::numbers::pi * (10 * 10 - 5 * 5) * 20;
  EXPECT_NEAR(body_volume(merged), volume, volume * 1e-9);

  // Its other end, at mid-height, is off the chain; the top's edge between
  // the plane and the wall is no seam; on the tube as turned, the top's
  // radial line still ends at the rim's vertex.
  EXPECT_FALSE(join_across_seam(faces, rim, upper, middle).has_value());
  EXPECT_FALSE(join_across_seam(faces, rim, rim[first_at_top], top).has_value());
  EXPECT_FALSE(join_across_seam(tube, rim, seam_at({10, 0, 10}, {10, 0, 20}), top).has_value());
}

}  // namespace
}  // namespace lv::fillet::test
