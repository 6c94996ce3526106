#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/interior_point.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

BooleanFace hand_face(const geometry::Surface& surface, const std::vector<std::vector<Point3>>& loops,
                      bool orientation = true) {
  std::vector<GeometricWire> wires;
  for (const auto& l : loops) wires.push_back(test::geometric_loop(test::vertices_at(l)));
  return BooleanFace(std::move(wires), surface, orientation);
}

TEST(FaceInteriorPoint, PlanarRing) {
  // The square [0, 10]^2 with the hole [3, 7]^2 (clockwise); the longest
  // edges are the outer ones, the first of them y = 0: the point lies
  // max(0.001 * 10, 4 * 0.01) = 0.04 to its left, in the ring.
  const BooleanFace f = hand_face(test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                  {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                                   {{3, 3, 0}, {3, 7, 0}, {7, 7, 0}, {7, 3, 0}}});
  test::expect_near(face_interior_point({}, 0.01, f), {5, 0.04, 0}, 1e-12);
  // With a tolerance of 0.1 the offset is 4 * 0.1 = 0.4.
  test::expect_near(face_interior_point({}, 0.1, f), {5, 0.4, 0}, 1e-12);
}

TEST(FaceInteriorPoint, PlanarFaceOfABox) {
  // Reversed faces take their boundaries inverted: every face of a box gets
  // a point on its plane, inside it and 0.04 from its boundary.
  const auto box = modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto faces = boolean_faces(test::faces_of(*box));
  for (const BooleanFace& f : faces) {
    const Point3 p = face_interior_point({}, 0.01, f);
    int on_side = 0;
    for (const double c : {p.x, p.y, p.z}) {
      if (c == 0.0 || std::abs(c - 10.0) < 1e-12) ++on_side;
      EXPECT_GE(c, -1e-12);
      EXPECT_LE(c, 10 + 1e-12);
    }
    EXPECT_EQ(on_side, 1);
    double nearest_side = 10;
    for (const double c : {p.x, p.y, p.z}) {
      if (c != 0.0 && std::abs(c - 10.0) >= 1e-12) nearest_side = std::min({nearest_side, c, 10 - c});
    }
    EXPECT_NEAR(nearest_side, 0.04, 1e-9);
  }
}

TEST(FaceInteriorPoint, CylindricalFaceFromItsDomain) {
  const auto body = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 8);
  const auto faces = boolean_faces(test::faces_of(*body));
  int curved = 0;
  for (const BooleanFace& f : faces) {
    if (face_plane(f.surface_cell, f.orientation)) continue;
    ++curved;
    const Point3 p = face_interior_point({}, 0.01, f);
    EXPECT_NEAR(std::hypot(p.x, p.y), 3.0, 1e-9);
    // The widest spans are the lines of constant angle (8 long against a
    // quarter circle of 4.71): the first of them, 1/24 of the quarter (about
    // 0.065) in from a seam, at mid-height.
    EXPECT_NEAR(p.z, 4.0, 1e-9);
    const auto corners = wire_vertices(f.boundaries[0], true);
    double lo = 10;
    double hi = -10;
    const double mid = std::atan2(p.y, p.x);
    for (const auto& v : corners) {
      double a = std::atan2(v.point().y, v.point().x) - mid;
      a = std::remainder(a, 2 * std::numbers::pi);
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
    EXPECT_LT(lo, -0.05);
    EXPECT_GT(hi, 0.05);
    EXPECT_NEAR(std::min(-lo, hi), std::numbers::pi / 48, 0.01);
  }
  EXPECT_EQ(curved, 4);
}

// A ring (R 3, r 1) turned from a circle in the plane y = 0: its sixteen
// faces are quarters of the turn by quarters of the tube, each on a surface
// of its own whose turn starts at the face's first meridian. Points of that
// meridian are placed at either end of the turn's period; the polygon in
// the parameter plane jumped across the domain there, and twelve faces got
// their points in another quarter of the ring (a box face through the axis
// then took the faces beside it for lying on the other side of it).
TEST(FaceInteriorPoint, RingQuartersBoundedByTheirSurfacesSeams) {
  const sections::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = modeling::face_from_profile(frame, sections::profile::Circle{{3, 0}, 1}, {}).value();
  const auto ring = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value();
  const auto faces = boolean_faces(test::faces_of(ring));
  ASSERT_EQ(faces.size(), 16u);
  // The angles about the axis and about the tube's circle.
  const auto turn = [](Point3 p) { return std::atan2(p.y, p.x); };
  const auto tube = [](Point3 p) { return std::atan2(p.z, std::hypot(p.x, p.y) - 3); };
  for (const double tol : {0.001, 0.002}) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "tol " << tol << " face " << i);
      const Point3 p = face_interior_point({}, tol, faces[i]);
      EXPECT_NEAR(std::hypot(std::hypot(p.x, p.y) - 3, p.z), 1.0, 1e-9);
      // The corners span a quarter of each angle: the point lies within an
      // eighth of a turn of their middle, in both.
      Vector3 turn_sum{0, 0, 0};
      Vector3 tube_sum{0, 0, 0};
      for (const auto& v : wire_vertices(faces[i].boundaries[0], true)) {
        turn_sum = turn_sum + Vector3{std::cos(turn(v.point())), std::sin(turn(v.point())), 0};
        tube_sum = tube_sum + Vector3{std::cos(tube(v.point())), std::sin(tube(v.point())), 0};
      }
      const double quarter = std::numbers::pi / 4;
      EXPECT_LT(std::abs(std::remainder(turn(p) - std::atan2(turn_sum.y, turn_sum.x), 2 * std::numbers::pi)), quarter);
      EXPECT_LT(std::abs(std::remainder(tube(p) - std::atan2(tube_sum.y, tube_sum.x), 2 * std::numbers::pi)), quarter);
    }
  }
}

// A triangle of chords of the cylinder of radius 1 at one height: its
// parameter polygon has no height, so the domain stage gives way.
BooleanFace flat_domain_face() {
  const auto cyl = test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10);
  return hand_face(cyl, {{{1, 0, 0}, {-0.5, std::sqrt(3) / 2, 0}, {-0.5, -std::sqrt(3) / 2, 0}}});
}

TEST(FaceInteriorPoint, MeshCentroidTheLaterOfEqualTriangles) {
  const BooleanFace f = flat_domain_face();
  FaceMeshMap meshes;
  meshes.emplace(f.identity(), std::make_shared<mesh::MeshSlot>(test::triangles_mesh(
                                    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}, {6, 0, 0},
                                     {6.5, 0, 0}, {6, 0.5, 0}},
                                    {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}})));
  test::expect_near(face_interior_point(meshes, 0.01, f), {10.0 / 3, 1.0 / 3, 0}, 1e-12);
}

TEST(FaceInteriorPoint, LastResortAndFaults) {
  const BooleanFace f = flat_domain_face();
  // No mesh: the first boundary vertex.
  EXPECT_EQ(face_interior_point({}, 0.01, f), (Point3{1, 0, 0}));
  // No mesh and no boundary.
  const BooleanFace bare({}, test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10), true);
  EXPECT_EQ(test::fault_text([&] { (void)face_interior_point({}, 0.01, bare); }), "out of bounds access");
  // A corner beyond the positions.
  FaceMeshMap meshes;
  meshes.emplace(f.identity(), std::make_shared<mesh::MeshSlot>(test::triangles_mesh({{0, 0, 0}}, {{0, 0, 4}})));
  EXPECT_NE(test::fault_text([&] { (void)face_interior_point(meshes, 0.01, f); }), "no fault");
  // A division tolerance under 1e-6 on an intersection edge.
  const topology::Vertex a({1, 0, 0});
  const topology::Vertex b({0, 1, 0});
  GeometricWire w;
  w.edges.push_back(GeometricEdge::make(a, b, BooleanCurve(test::plane_cylinder_curve(0, 1, 8, 0.5 * std::numbers::pi))));
  w.edges.push_back(test::line_edge(b, a));
  const BooleanFace curved({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true);
  EXPECT_EQ(test::fault_text([&] { (void)face_interior_point({}, 1e-7, curved); }),
            "tolerance must be no less than 1e-6");
}

}  // namespace
}  // namespace lv::boolean
