#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/boolean/refine_polylines.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// The square [-h, h]^2 of the plane z = 0 as a fan of four triangles about
// its centre (the centre is a mesh position on any line through it).
mesh::IndexedMesh fan_square(double h) {
  return test::triangles_mesh({{0, 0, 0}, {-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}},
                              {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

// The rectangle y in [y0, y1], z in [-1, 1] of the plane x = 0 (two
// triangles, corners only).
mesh::IndexedMesh wall(double y0, double y1) {
  return test::triangles_mesh({{0, y0, -1}, {0, y1, -1}, {0, y1, 1}, {0, y0, 1}}, {{0, 1, 2}, {0, 2, 3}});
}

const geometry::Plane kFloor{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const geometry::Plane kWall{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(PlanePlanePieces, PerpendicularSquaresGiveOnePiece) {
  const auto pieces = plane_plane_pieces(kFloor, kFloor, fan_square(0.5), kWall, kWall, wall(-0.5, 0.5));
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 1u);
  const CurvePiece& c = pieces->front();
  // The overlap's ends and the floor's centre vertex between them, along
  // d = nA x nB = (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  ASSERT_EQ(c.polyline.size(), 3u);
  test::expect_near(c.polyline[0], {0, -0.5, 0}, 1e-15);
  test::expect_near(c.polyline[1], {0, 0, 0}, 1e-15);
  test::expect_near(c.polyline[2], {0, 0.5, 0}, 1e-15);
  EXPECT_EQ(c.curve.leader.points, c.polyline);
  for (const Point3& p : c.polyline) {
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.z, 0.0);
  }
}

TEST(PlanePlanePieces, OverlapThreshold) {
  struct Case {
    double gap;
    std::size_t pieces;
  };
  // The wall starts just before the floor's end y = 0.5.
  for (const Case k : {Case{0.9e-5, 0}, Case{1.1e-5, 1}}) {
    SCOPED_TRACE(k.gap);
    const auto pieces = plane_plane_pieces(kFloor, kFloor, fan_square(0.5), kWall, kWall, wall(0.5 - k.gap, 2));
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), k.pieces);
  }
  EXPECT_EQ(kPieceGap, 9.999999999999999e-6);
}

TEST(PlanePlanePieces, ParallelPlanesTakeTheMeshPath) {
  const geometry::Plane lifted{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  EXPECT_FALSE(plane_plane_pieces(kFloor, kFloor, fan_square(0.5), lifted, lifted, fan_square(0.5)));
  // Tilted by a sine of 1e-7: still parallel.
  const geometry::Plane tilted{{0, 0, 1}, {1, 0, 1 + 1e-7}, {0, 1, 1}};
  EXPECT_FALSE(plane_plane_pieces(kFloor, kFloor, fan_square(0.5), tilted, tilted, fan_square(0.5)));
}

// Two squares 30 from the origin, the second the first turned by a hair
// about a line through its middle: the crossing is that line, on both
// planes to the rounding of their coordinates. Solved from the planes'
// offsets about the origin it lay 2.7e-7 (1e-4 rad), 6.2e-6 (1e-5 rad) and
// 8.8e-4 (2e-6 rad) off them, beyond the tolerances of the finest runs.
TEST(PlanePlanePieces, NearlyParallelPlanesCrossOnBoth) {
  const Point3 c{30, 31, 32};
  const Vector3 axis = core::normalize(Vector3{1, 2, 0});
  for (const double angle : {1e-4, 1e-5, 2e-6}) {
    SCOPED_TRACE(angle);
    // Rodrigues' turn about the axis through c.
    const auto turned = [&](Point3 p) {
      const Vector3 r = p - c;
      return c + r * std::cos(angle) + core::cross(axis, r) * std::sin(angle) +
             axis * (core::dot(axis, r) * (1 - std::cos(angle)));
    };
    const std::vector<Point3> square{{25, 26, 32}, {35, 26, 32}, {35, 36, 32}, {25, 36, 32}};
    std::vector<Point3> tilted;
    for (const Point3& p : square) tilted.push_back(turned(p));
    const geometry::Plane a{square[0], square[1], square[3]};
    const geometry::Plane b{tilted[0], tilted[1], tilted[3]};
    const auto mesh_a = test::triangles_mesh(square, {{0, 1, 2}, {0, 2, 3}});
    const auto mesh_b = test::triangles_mesh(tilted, {{0, 1, 2}, {0, 2, 3}});
    const auto pieces = plane_plane_pieces(a, a, mesh_a, b, b, mesh_b);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 1u);
    const Vector3 nb = core::normalize(core::cross(b.p - b.o, b.q - b.o));
    for (const Point3& p : pieces->front().polyline) {
      EXPECT_NEAR(p.z, 32.0, 1e-12);
      EXPECT_NEAR(core::dot(p - b.o, nb), 0.0, 1e-12);
      // On the axis, to the rounding of the offsets (about 1e-14) over the
      // angle.
      EXPECT_NEAR(core::magnitude(core::cross(p - c, axis)), 0.0, 1e-14 / angle);
    }
  }
}

TEST(ClipLineToFaceMesh, LShapeGivesTwoIntervals) {
  // The L [0, 3] x [0, 1] u [0, 1] x [0, 3] as a fan from the corner (0, 0),
  // crossed by the line x + y = 2.5.
  const auto l = test::triangles_mesh({{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}},
                                      {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
  const Vector3 d = core::normalize(Vector3{-1, 1, 0});
  const auto intervals = clip_line_to_face_mesh(l, {0, 0, 1}, {2.5, 0, 0}, d, 1e-8);
  ASSERT_EQ(intervals.size(), 2u);
  const double r = std::sqrt(2.0);
  EXPECT_NEAR(intervals[0].start, 0.0, 1e-12);
  EXPECT_NEAR(intervals[0].end, r, 1e-12);
  EXPECT_NEAR(intervals[1].start, 1.5 * r, 1e-12);
  EXPECT_NEAR(intervals[1].end, 2.5 * r, 1e-12);
  // The same mesh with its triangles turned the other way round clips alike.
  auto flipped = l;
  for (auto& t : flipped.triangles) std::swap(t[1], t[2]);
  EXPECT_EQ(clip_line_to_face_mesh(flipped, {0, 0, 1}, {2.5, 0, 0}, d, 1e-8), intervals);
}

TEST(ClipLineToFaceMesh, BadCornerIsAFault) {
  const auto m = test::triangles_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}});
  EXPECT_NE(test::fault_text([&] { (void)clip_line_to_face_mesh(m, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, 1e-8); }),
            "no fault");
}

TEST(PointsNearLine, BothMeshesInOrder) {
  const std::vector<Point3> a{{1, 0, 0}, {2, 1e-9, 0}, {3, 1, 0}};
  const std::vector<Point3> b{{-1, 0, 2e-8}, {5, 0, 0}};
  EXPECT_EQ(points_near_line(a, b, {0, 0, 0}, {1, 0, 0}, 1e-8), (std::vector<double>{1, 2, 5}));
}

TEST(Despike, OutAndBack) {
  const Point3 a{0, 0, 0};
  const Point3 b{1, 0, 0};
  const Point3 c{0, 1, 0};
  struct Case {
    const char* name;
    std::vector<Point3> in;
    std::vector<Point3> out;
  };
  const Case cases[] = {
      {"A B A", {a, b, a}, {a}},
      {"A B A C", {a, b, a, c}, {a, c}},
      {"A B A within 1e-6", {a, b, a + Vector3{1e-6, -1e-6, 0}}, {a}},
      {"two points stay", {a, a}, {a, a}},
      {"no spike", {a, b, c}, {a, b, c}},
      {"nested spikes", {a, b, c, b, a, c}, {a, c}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto p = k.in;
    despike(p);
    EXPECT_EQ(p, k.out);
  }
}

TEST(RefinePolylines, ClosedRingAndDroppedSpike) {
  // The plane z = 0 and the cylinder of radius 1 about the z axis; the
  // coarse ring lies inside the circle, as a mesh's chords do.
  const auto plane = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto cyl = test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10);
  std::vector<Point3> ring = test::circle_points({0, 0, 0.01}, 0.98, 24);
  const std::vector<Point3> spike{{1, 0, 0}, {2, 0, 0}, {1, 0, 0}};
  bool failed = false;
  const auto pieces = refine_polylines(std::vector{spike, ring}, plane, cyl, failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(pieces.size(), 1u);
  const auto& leader = pieces[0].curve.leader.points;
  ASSERT_EQ(leader.size(), ring.size());
  EXPECT_EQ(pieces[0].polyline, ring);
  // Exactly closed.
  EXPECT_EQ(std::memcmp(&leader.front(), &leader.back(), sizeof(Point3)), 0);
  for (const Point3& p : leader) {
    EXPECT_NEAR(p.z, 0.0, 1e-6);
    EXPECT_NEAR(test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 1.0), 0.0, 1e-6);
  }
}

TEST(RefinePolylines, TwoNearPointsCountAsClosed) {
  const auto plane = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto cyl = test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10);
  bool failed = false;
  const auto pieces =
      refine_polylines(std::vector<std::vector<Point3>>{{{1, 0, 0.01}, {1 + 1e-6, 0, 0.01}}}, plane, cyl, failed);
  ASSERT_EQ(pieces.size(), 1u);
  const auto& leader = pieces[0].curve.leader.points;
  ASSERT_EQ(leader.size(), 2u);
  EXPECT_EQ(leader[0], leader[1]);
}

TEST(RefinePolylines, UnplaceableVertexFailsThePair) {
  const auto plane = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto cyl = test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10);
  const std::vector<Point3> good{{1, 0, 0}, {0, 1, 0}};
  const std::vector<Point3> bad{{1, 0, 0}, {std::nan(""), 0, 0}, {0, 1, 0}};
  bool failed = false;
  const auto pieces = refine_polylines(std::vector{good, bad, good}, plane, cyl, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(pieces.size(), 1u);
}

TEST(ProjectToBothSurfaces, MidpointOfTheTwoFeet) {
  // Parallel planes z = 0 and z = 2: no common point, the midpoint of the
  // two feet; a given result is kept.
  const auto a = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto b = test::plane({0, 0, 2}, {1, 0, 0}, {0, 1, 0});
  const auto r = project_to_both_surfaces(std::nullopt, a, b, {3, 4, 7});
  ASSERT_TRUE(r);
  test::expect_near(r->point, {3, 4, 1}, 1e-9);
  const geometry::IntersectionPoint given{{0, 0}, {9, 9, 9}, {0, 0}};
  EXPECT_EQ(project_to_both_surfaces(given, a, b, {3, 4, 7})->point, (Point3{9, 9, 9}));
}

}  // namespace
}  // namespace lv::boolean
