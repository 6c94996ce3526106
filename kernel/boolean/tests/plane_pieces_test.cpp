#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/boolean/refine_polylines.hpp"
#include "kernel/modeling/revolve.hpp"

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
  // Tilted by a sine of 1e-13: still parallel.
  const geometry::Plane hair{{0, 0, 1}, {1, 0, 1 + 1e-13}, {0, 1, 1}};
  EXPECT_FALSE(plane_plane_pieces(kFloor, kFloor, fan_square(0.5), hair, hair, fan_square(0.5)));
  // By 1e-7 they cross, at x = -1e7, far from both squares.
  const geometry::Plane tilted{{0, 0, 1}, {1, 0, 1 + 1e-7}, {0, 1, 1}};
  const auto far = plane_plane_pieces(kFloor, kFloor, fan_square(0.5), tilted, tilted, fan_square(0.5));
  ASSERT_TRUE(far);
  EXPECT_TRUE(far->empty());
}

// Two squares 30 from the origin, the second the first turned by a hair
// about a line through its middle: the crossing is that line, on both
// planes to the rounding of their coordinates. Solved from the planes'
// offsets about the origin it lay 2.7e-7 (1e-4 rad), 6.2e-6 (1e-5 rad) and
// 8.8e-4 (2e-6 rad) off them, beyond the tolerances of the finest runs.
// Planes 1e-8 and 1e-10 rad apart cross as well, flat or slanted; slanted
// (normals of no zero component), the cross product's rounding turned
// their line out of both planes by 1e-16 over the angle (4.3e-7 off them
// at 1e-10 rad).
TEST(PlanePlanePieces, NearlyParallelPlanesCrossOnBoth) {
  const Point3 c{30, 31, 32};
  const Vector3 slant_u = core::normalize(Vector3{1, 2, 3});
  const Vector3 slant_v = core::normalize(core::cross(Vector3{-3, 1, 2}, slant_u));
  const struct {
    const char* name;
    Vector3 u;
    Vector3 v;
  } frames[] = {{"flat", {1, 0, 0}, {0, 1, 0}}, {"slanted", slant_u, slant_v}};
  for (const auto& frame : frames) {
    const Vector3 axis = core::normalize(frame.u + frame.v * 2.0);
    for (const double angle : {1e-4, 1e-5, 2e-6, 1e-8, 1e-10}) {
      SCOPED_TRACE(testing::Message() << frame.name << " " << angle);
      // Rodrigues' turn about the axis through c.
      const auto turned = [&](Point3 p) {
        const Vector3 r = p - c;
        return c + r * std::cos(angle) + core::cross(axis, r) * std::sin(angle) +
               axis * (core::dot(axis, r) * (1 - std::cos(angle)));
      };
      std::vector<Point3> square;
      for (const auto& [i, j] : {std::pair{-5.0, -5.0}, {5.0, -5.0}, {5.0, 5.0}, {-5.0, 5.0}}) {
        square.push_back(c + frame.u * i + frame.v * j);
      }
      std::vector<Point3> tilted;
      for (const Point3& p : square) tilted.push_back(turned(p));
      const geometry::Plane a{square[0], square[1], square[3]};
      const geometry::Plane b{tilted[0], tilted[1], tilted[3]};
      const auto mesh_a = test::triangles_mesh(square, {{0, 1, 2}, {0, 2, 3}});
      const auto mesh_b = test::triangles_mesh(tilted, {{0, 1, 2}, {0, 2, 3}});
      const auto pieces = plane_plane_pieces(a, a, mesh_a, b, b, mesh_b);
      ASSERT_TRUE(pieces);
      ASSERT_EQ(pieces->size(), 1u);
      const Vector3 na = plane_unit_normal(a);
      const Vector3 nb = plane_unit_normal(b);
      // Slanted planes from a microradian up keep the line as the cross
      // product gives it, to 3e-11 of them here.
      const double on_planes = frame.u.z != 0.0 && angle >= 1e-6 ? 1e-10 : 1e-12;
      for (const Point3& p : pieces->front().polyline) {
        EXPECT_NEAR(core::dot(p - a.o, na), 0.0, on_planes);
        EXPECT_NEAR(core::dot(p - b.o, nb), 0.0, on_planes);
        // On the axis, to the rounding of the offsets (about 1e-14) over
        // the angle.
        EXPECT_NEAR(core::magnitude(core::cross(p - c, axis)), 0.0, 1e-14 / angle);
      }
    }
  }
}

// The face z = 0 of a box whose sides x = 0 and x = 4 were split at y = 0
// (where a flush face of another box ends), and the face y = 0 of that other
// box, split likewise at z = 0: both meshes hold the segment from (0, 0, 0)
// to (4, 0, 0), where the two planes cross, as the diagonal of two of their
// triangles. Moved and turned together, each plane through three moved
// corners, the line lies along those diagonals to the rounding only; each
// triangle once took its rounding for a crossing and ended the line
// somewhere along the diagonal, the two of a diagonal at points apart, and
// the line lost a stretch in its middle.
TEST(PlanePlanePieces, LineAlongDiagonalsOfBothMeshesMovedTogether) {
  const std::vector<std::array<std::uint32_t, 3>> triangles{{4, 0, 5}, {3, 1, 0}, {3, 2, 1}, {4, 3, 0}};
  struct Move {
    Vector3 axis;
    double angle;
    Vector3 shift;
  };
  const Move moves[] = {
      {{0, 0, 1}, 0.0, {0, 0, 0}},
      {{0.93346938724251527, -0.27781466195735094, -0.62337270596467431}, 2.1277710531899334,
       {189.86659164273192, -148.40657632121417, -267.92813346105561}},
      {{-0.12202654067211771, -0.49345370466662097, 0.059514776961797855}, 1.6766452893307902,
       {148.94119729299285, 190.82009903009038, 101.14407936254196}},
      {{-0.17440975974586226, -0.98046506799995092, 0.13129766689138056}, 2.1028086155787444,
       {-236.63123074436814, -67.803583300050263, -111.79855567702305}},
      {{0.93905597919355244, 0.82382387278050362, -0.72591500310756341}, 2.0941980103552282,
       {-183.92664787928751, -104.05344540608502, -54.853002828425588}},
      {{-0.41862773958176414, -0.94976507075693761, 0.36688555367289077}, 2.392068271833284,
       {36.611622760410683, -293.83756623931629, 32.350664542831225}},
      {{0.74300964086773358, 0.30438001732167685, 0.52911010937080061}, 0.68828151827613682,
       {-179.45752865784456, 137.81952817740819, -44.950268185182495}},
      {{0.64208640100208392, 0.83802586373727528, -0.53105803948469399}, 1.2515223409299372,
       {230.7812224568903, -127.02780118791458, 162.05190556578816}},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.angle);
    const core::Matrix4 m = core::Matrix4::from_translation(move.shift) *
                            modeling::rotation_about_axis({0, 0, 0}, core::normalize(move.axis), move.angle);
    const auto at = [&](Point3 p) { return core::transform_point(m, p); };
    // Corners 0 and 3 of each face are the ends of the shared segment.
    const std::vector<Point3> floor{at({0, 0, 0}), at({0, -2, 0}), at({4, -2, 0}), at({4, 0, 0}), at({4, 2, 0}), at({0, 2, 0})};
    const std::vector<Point3> wall{at({0, 0, 0}), at({0, 0, -2}), at({4, 0, -2}), at({4, 0, 0}), at({4, 0, 2}), at({0, 0, 2})};
    const geometry::Plane a{floor[1], floor[2], floor[5]};
    const geometry::Plane b{wall[4], wall[5], wall[2]};
    const auto pieces = plane_plane_pieces(a, a, test::triangles_mesh(floor, triangles), b, b,
                                           test::triangles_mesh(wall, triangles));
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 1u);
    const std::vector<Point3>& line = pieces->front().polyline;
    const bool forward = core::distance(line.front(), floor[0]) < core::distance(line.front(), floor[3]);
    test::expect_near(line.front(), forward ? floor[0] : floor[3], 1e-9, "start");
    test::expect_near(line.back(), forward ? floor[3] : floor[0], 1e-9, "end");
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
