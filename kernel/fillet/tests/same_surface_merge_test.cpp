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

}  // namespace
}  // namespace lv::fillet::test
