#include "kernel/fillet/face_merge.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet::test {
namespace {

// Unit squares on the plane z = 0 for the given cells (i, j) of a grid,
// counter-clockwise about +z, sharing the edges between neighbours.
std::vector<topology::Face> grid_squares(const std::vector<std::pair<int, int>>& cells, int width = 4) {
  std::vector<Point3> points;
  for (int j = 0; j <= width; ++j)
    for (int i = 0; i <= width; ++i) points.push_back({double(i), double(j), 0.0});
  const auto at = [&](int i, int j) { return j * (width + 1) + i; };
  std::vector<std::vector<int>> polygons;
  for (const auto& [i, j] : cells) polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return polyhedron(points, polygons);
}

// The same face as used, stored the other way: inverted wires over the
// inverted surface with the flag clear.
topology::Face stored_flipped(const topology::Face& face) {
  std::vector<topology::Wire> wires;
  for (const auto& w : face.oriented_boundaries()) wires.push_back(w.inverse());
  auto flipped = topology::Face::try_new(wires, geometry::surface_inverted(face.surface()), false);
  if (!flipped) throw std::runtime_error("flipped face");
  return *flipped;
}

std::size_t edge_count(const topology::Face& face) {
  std::size_t n = 0;
  for (const auto& w : face.boundaries) n += w.edges.size();
  return n;
}

// The side length of a wire's sample box in x.
double wire_width(const topology::Wire& wire) {
  double lo = INFINITY, hi = -INFINITY;
  for (const Point3& p : wire_sample_points(wire)) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  return hi - lo;
}

// Two unit cubes side by side along x: the outer faces of the 2 x 1 x 1 box,
// the four long sides each in two squares.
std::vector<topology::Face> two_cubes() {
  std::vector<Point3> p;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) p.push_back({double(i), double(j), double(k)});
  const auto v = [](int i, int j, int k) { return k * 6 + j * 3 + i; };
  std::vector<std::vector<int>> polys = {{v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0)},
                                         {v(2, 0, 0), v(2, 1, 0), v(2, 1, 1), v(2, 0, 1)}};
  for (int i = 0; i < 2; ++i) {
    polys.push_back({v(i, 0, 0), v(i, 1, 0), v(i + 1, 1, 0), v(i + 1, 0, 0)});  // bottom
    polys.push_back({v(i, 0, 1), v(i + 1, 0, 1), v(i + 1, 1, 1), v(i, 1, 1)});  // top
    polys.push_back({v(i, 0, 0), v(i + 1, 0, 0), v(i + 1, 0, 1), v(i, 0, 1)});  // front
    polys.push_back({v(i, 1, 0), v(i, 1, 1), v(i + 1, 1, 1), v(i + 1, 1, 0)});  // back
  }
  return polyhedron(p, polys);
}

TEST(CoplanarMerge, NothingToMergeGivesACopy) {
  auto faces = box_faces({0, 0, 0}, {10, 6, 4});
  faces[2].id = 17;
  const auto out = merge_coplanar_faces(faces, {});
  ASSERT_EQ(out.size(), faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_TRUE(out[i].surface_cell.same_cell(faces[i].surface_cell));
    EXPECT_EQ(out[i].id, faces[i].id);
    EXPECT_EQ(out[i].orientation, faces[i].orientation);
  }
}

TEST(CoplanarMerge, SplitSidesOfABoxBecomeOneFaceEach) {
  const auto faces = two_cubes();
  ASSERT_EQ(faces.size(), 10u);
  const auto out = merge_coplanar_faces(faces, {});
  ASSERT_EQ(out.size(), 6u);
  // The ends are untouched; each merged side sits at its first square's place.
  EXPECT_TRUE(out[0].surface_cell.same_cell(faces[0].surface_cell));
  EXPECT_TRUE(out[1].surface_cell.same_cell(faces[1].surface_cell));
  for (std::size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(edge_count(out[i]), 6u);
    EXPECT_EQ(out[i].boundaries.size(), 1u);
    EXPECT_EQ(out[i].id, 0u);
    EXPECT_FALSE(out[i].surface_cell.same_cell(faces[i].surface_cell));
  }
  EXPECT_NEAR(body_volume(checked_body(out)), 2.0, 1e-9);

  // A selected shared edge keeps the two squares on its sides apart.
  const auto top_middle = edge_between(faces, {1, 0, 1}, {1, 1, 1});
  const std::vector<topology::Edge> selected{top_middle, top_middle};
  const auto kept = merge_coplanar_faces(faces, selected);
  EXPECT_EQ(kept.size(), 7u);
  EXPECT_NEAR(body_volume(checked_body(kept)), 2.0, 1e-9);
}

TEST(CoplanarMerge, GroupsOfSquares) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;
    std::size_t faces_after;
    std::size_t wires_of_first;
  };
  const std::vector<Case> cases = {
      {"two in a row", {{0, 0}, {1, 0}}, 1, 1},
      {"three in a row, ends apart", {{0, 0}, {1, 0}, {2, 0}}, 1, 1},
      {"ring around a hole", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, 1, 2},
      // The outline passes twice through (2, 2): the group keeps its faces.
      {"pinched outline", {{1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}}, 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faces = grid_squares(c.cells);
    const auto out = merge_coplanar_faces(faces, {});
    ASSERT_EQ(out.size(), c.faces_after);
    EXPECT_EQ(out[0].boundaries.size(), c.wires_of_first);
    if (c.wires_of_first == 2) {
      EXPECT_DOUBLE_EQ(wire_width(out[0].boundaries[0]), 3.0);  // outer first
      EXPECT_DOUBLE_EQ(wire_width(out[0].boundaries[1]), 1.0);
      EXPECT_TRUE(topology::Face::check_wires(out[0].boundaries).has_value());
    }
  }
}

TEST(CoplanarMerge, FlagsAndFacingDirections) {
  // Stored the other way round but facing the same way: merged, with the
  // first face's flag and its wires stored inverted.
  auto faces = grid_squares({{0, 0}, {1, 0}});
  faces[0] = stored_flipped(faces[0]);
  auto out = merge_coplanar_faces(faces, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].orientation);
  const auto plane = face_plane(out[0]);
  ASSERT_TRUE(plane.has_value());
  EXPECT_NEAR(plane->normal.z, 1.0, 1e-15);
  const auto used = out[0].oriented_boundaries();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].edges.size(), 6u);
  EXPECT_TRUE(used[0].is_closed());
  // Counter-clockwise about +z as used.
  const auto pts = wire_sample_points(used[0]);
  double area = 0;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) area += core::cross(pts[i] - pts[0], pts[i + 1] - pts[0]).z;
  EXPECT_NEAR(area, 4.0, 1e-9);

  // One plane, opposite facing: kept apart.
  faces = grid_squares({{0, 0}, {1, 0}});
  auto surface = faces[1].surface();
  faces[1].surface_cell = topology::SharedCell<geometry::Surface>(geometry::surface_inverted(surface));
  EXPECT_EQ(merge_coplanar_faces(faces, {}).size(), 2u);
}

// Two half-unit squares meeting along the y axis; the second one's plane is
// replaced (its edges stay), so only the plane test decides.
std::vector<topology::Face> halves_with_second_plane(const geometry::Plane& plane) {
  auto faces = polyhedron({{-0.5, 0, 0}, {0, 0, 0}, {0, 0.5, 0}, {-0.5, 0.5, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}},
                          {{0, 1, 2, 3}, {1, 4, 5, 2}});
  faces[1].surface_cell = topology::SharedCell<geometry::Surface>(plane);
  return faces;
}

TEST(CoplanarMerge, PlaneToleranceBounds) {
  // Every vertex lies within 1 of the origin, so the tolerance is 1e-9.
  const auto lifted = [](double dz) { return geometry::Plane{{5, 0, dz}, {6, 0, dz}, {5, 1, dz}}; };
  EXPECT_EQ(merge_coplanar_faces(halves_with_second_plane(lifted(1e-9)), {}).size(), 1u);
  EXPECT_EQ(merge_coplanar_faces(halves_with_second_plane(lifted(2e-9)), {}).size(), 2u);

  // A plane through the shared edge tilted so that its normal's z is
  // exactly 0.999999999999: not merged (the test is strictly greater).
  const double c = 0.999999999999;
  std::optional<geometry::Plane> tilted;
  double up = std::sqrt(1 - c * c);
  double down = up;
  for (int k = 0; k < 100000 && !tilted; ++k) {
    for (const double sk : {up, down}) {
      const geometry::Plane p{{0, 0, 0}, {0, 1, 0}, {-c, 0, sk}};
      if (!tilted && face_plane(halves_with_second_plane(p)[1])->normal.z == c) tilted = p;
    }
    up = std::nextafter(up, 1.0);
    down = std::nextafter(down, 0.0);
  }
  ASSERT_TRUE(tilted.has_value()) << "no tilt found with a normal z of exactly " << c;
  EXPECT_EQ(merge_coplanar_faces(halves_with_second_plane(*tilted), {}).size(), 2u);
  const geometry::Plane closer{{0, 0, 0}, {0, 1, 0}, {-1, 0, 1e-7}};
  EXPECT_EQ(merge_coplanar_faces(halves_with_second_plane(closer), {}).size(), 1u);
}

}  // namespace
}  // namespace lv::fillet::test
