#include "core/check/mesh_holes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;
using testing::block;
using testing::cut;
using testing::cylinder;

CheckModel model_of(const api::BodyHandle& body) { return build_check_model(testing::body_input(body, false)); }

// Every face of the model that belongs to a hole names that hole.
void expect_face_hole_consistent(const CheckModel& m) {
  ASSERT_EQ(m.face_hole.size(), m.faces.size());
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    if (!m.face_hole[f]) continue;
    const CheckHole& h = m.holes.at(*m.face_hole[f]);
    EXPECT_TRUE(std::binary_search(h.faces.begin(), h.faces.end(), f)) << f;
  }
}

TEST(MeshHoles, ThroughHole) {
  const CheckModel m = model_of(cut(block({0, 0, 0}, {30, 30, 20}), cylinder({15, 15, -1}, {0, 0, 1}, 3, 22)));
  ASSERT_EQ(m.holes.size(), 1u);
  const CheckHole& h = m.holes[0];
  // The kernel splits the wall into several faces; one hole holds them all.
  std::vector<std::size_t> walls;
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    if (m.faces[f].kind == FaceKind::Cylinder) walls.push_back(f);
  }
  EXPECT_GE(walls.size(), 2u);
  EXPECT_EQ(h.faces, walls);
  EXPECT_NEAR(h.radius, 3, 1e-3);
  EXPECT_NEAR(h.length, 20, 1e-3);
  // All the way round but for the widest gap between mesh corners, one
  // display-mesh segment (about 12 degrees at this radius).
  EXPECT_GT(h.coverage, 340);
  EXPECT_LT(h.coverage, 360);
  EXPECT_NEAR(h.center.x, 15, 1e-3);
  EXPECT_NEAR(h.center.y, 15, 1e-3);
  EXPECT_NEAR(h.center.z, 10, 1e-3);
  EXPECT_NEAR(h.axis.z, 1, 1e-9);
  EXPECT_TRUE(h.open_below);
  EXPECT_TRUE(h.open_above);
  expect_face_hole_consistent(m);
}

TEST(MeshHoles, BlindHoleIsClosedAtItsFloor) {
  const CheckModel m = model_of(cut(block({0, 0, 0}, {30, 30, 20}), cylinder({15, 15, 12}, {0, 0, 1}, 3, 9)));
  ASSERT_EQ(m.holes.size(), 1u);
  EXPECT_NEAR(m.holes[0].length, 8, 1e-3);
  EXPECT_FALSE(m.holes[0].open_below);
  EXPECT_TRUE(m.holes[0].open_above);
}

TEST(MeshHoles, CounterboreGivesTwoHoles) {
  api::BodyHandle body = block({0, 0, 0}, {30, 30, 20});
  body = cut(body, cylinder({15, 15, 14}, {0, 0, 1}, 6, 7));
  body = cut(body, cylinder({15, 15, -1}, {0, 0, 1}, 3, 22));
  const CheckModel m = model_of(body);
  ASSERT_EQ(m.holes.size(), 2u);
  // Ordered by centre x first: the fits' last digits decide which comes
  // first.
  const bool narrow_first = m.holes[0].radius < m.holes[1].radius;
  const CheckHole& narrow = m.holes[narrow_first ? 0 : 1];
  const CheckHole& wide = m.holes[narrow_first ? 1 : 0];
  EXPECT_NEAR(narrow.radius, 3, 1e-3);
  EXPECT_NEAR(narrow.length, 14, 1e-3);
  EXPECT_NEAR(wide.radius, 6, 1e-3);
  EXPECT_NEAR(wide.length, 6, 1e-3);
  // The annular floor closes the wide hole's inner end only; the narrow
  // hole's upper end opens into the wide bore.
  EXPECT_FALSE(wide.open_below);
  EXPECT_TRUE(wide.open_above);
  EXPECT_TRUE(narrow.open_below);
  EXPECT_TRUE(narrow.open_above);
  expect_face_hole_consistent(m);
}

TEST(MeshHoles, CrossDrilledBoreKeepsBothStretchesOpen) {
  api::BodyHandle body = block({0, 0, 0}, {30, 30, 30});
  body = cut(body, cylinder({15, 15, -1}, {0, 0, 1}, 3, 32));
  body = cut(body, cylinder({-1, 15, 15}, {1, 0, 0}, 6, 32));
  const CheckModel m = model_of(body);
  std::vector<const CheckHole*> stretches;
  for (const CheckHole& h : m.holes) {
    if (std::abs(h.radius - 3) < 1e-3) stretches.push_back(&h);
  }
  // Same radius and axis, apart by the channel: two holes, not one.
  ASSERT_EQ(stretches.size(), 2u);
  if (stretches[0]->center.z > stretches[1]->center.z) std::swap(stretches[0], stretches[1]);
  for (const CheckHole* h : stretches) {
    EXPECT_NEAR(h->axis.z, 1, 1e-9);
    EXPECT_LT(h->length, 10);
    EXPECT_TRUE(h->open_below);
    EXPECT_TRUE(h->open_above);
  }
  EXPECT_NEAR(stretches[0]->center.z + stretches[1]->center.z, 30, 1e-3);
  expect_face_hole_consistent(m);
}

TEST(MeshHoles, FilletsAndSlotEndsAreNoHoles) {
  // A 90-degree fillet in the inside corner of an L-shaped block.
  const api::BodyHandle l_block = cut(block({0, 0, 0}, {40, 30, 20}), block({10, 10, -1}, {41, 31, 21}));
  const auto edges = testing::kernel().list_edges(l_block).value();
  std::vector<std::uint32_t> inside;
  for (const auto& e : edges) {
    if (core::distance(core::midpoint(e.start, e.end), Point3{10, 10, 10}) < 1e-6) inside.push_back(e.edge_id);
  }
  ASSERT_EQ(inside.size(), 1u);
  const api::BodyHandle filleted = testing::kernel().blend_edges(l_block, inside, false, 3).value();
  const CheckModel fillet = model_of(filleted);
  std::size_t concave = 0;
  for (const CheckFace& f : fillet.faces) concave += f.kind == FaceKind::Cylinder && f.concave ? 1 : 0;
  EXPECT_EQ(concave, 1u);
  EXPECT_TRUE(fillet.holes.empty());

  // A slot with one round end, a little narrower than the end's diameter
  // (the kernel refuses a tangent cut): about 200 degrees of cylinder.
  api::BodyHandle slotted = cut(block({0, 0, 0}, {40, 20, 10}), block({10, 7.05, -1}, {25, 12.95, 11}));
  slotted = cut(slotted, cylinder({25, 10, -1}, {0, 0, 1}, 3, 12));
  const CheckModel slot = model_of(slotted);
  EXPECT_TRUE(slot.holes.empty());
  EXPECT_EQ(slot.face_hole, std::vector<std::optional<std::size_t>>(slot.faces.size()));
}

// Concave walls of radius 2 about the z axis, one face each, their corners
// at the given angles (multiples of 90 degrees, so that every angle is
// exact) and between the given heights, measured by the kernel as
// cylinders.
struct Wall {
  std::vector<int> quarter_turns;
  double z0 = 0.0;
  double z1 = 4.0;
};

CheckModel concave_walls(const std::vector<Wall>& walls) {
  testing::MeshBuilder b;
  adapter::BodyMeasurements measured;
  for (std::uint32_t id = 0; id < walls.size(); ++id) {
    const Wall& wall = walls[id];
    std::vector<Point3> points;
    std::vector<Vector3> normals;
    for (const int q : wall.quarter_turns) {
      const double c[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
      const double x = c[(q + 4) % 4][0];
      const double y = c[(q + 4) % 4][1];
      for (const double z : {wall.z0, wall.z1}) {
        points.push_back({2 * x, 2 * y, z});
        normals.push_back({-x, -y, 0});
      }
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (std::uint32_t i = 0; i + 1 < wall.quarter_turns.size(); ++i) {
      triangles.push_back({2 * i, 2 * i + 3, 2 * i + 2});
      triangles.push_back({2 * i, 2 * i + 1, 2 * i + 3});
    }
    b.face(id, points, normals, triangles);
    adapter::FaceMeasurement m;
    m.face_id = id;
    m.kind = adapter::SurfaceFitKind::Cylinder;
    m.axis = Vector3{0, 0, 1};
    m.point = Point3{0, 0, 0};
    m.radius = 2;
    measured.faces.push_back(m);
  }
  CheckBodyInput input;
  input.mesh = b.mesh();
  input.face_measurements = std::make_shared<const adapter::BodyMeasurements>(measured);
  return build_check_model(input);
}

CheckModel arc_wall(const std::vector<int>& quarter_turns) { return concave_walls({{quarter_turns}}); }

TEST(MeshHoles, CoverageOfExactlyThreeQuartersCounts) {
  const CheckModel three_quarters = arc_wall({-1, 0, 1, 2});
  ASSERT_TRUE(three_quarters.faces[0].concave);
  ASSERT_EQ(three_quarters.holes.size(), 1u);
  EXPECT_EQ(three_quarters.holes[0].coverage, 270.0);
  EXPECT_EQ(three_quarters.holes[0].length, 4.0);
  EXPECT_TRUE(arc_wall({-1, 0, 1}).holes.empty());
}

TEST(MeshHoles, CoaxialWallsMergeOnlyWithinTheTolerance) {
  // Two full rings of one radius on one axis, 4 mm long each, one above the
  // other. The grouping tolerance is 1e-6 of the diagonal plus 1 micrometre,
  // here just over 1.0098e-3 mm. The mesh stores single-precision
  // positions, hence the 1e-5 on lengths.
  const std::vector<int> ring = {0, 1, 2, 3, 4};
  struct Case {
    double gap;
    std::size_t holes;
  };
  for (const Case c : {Case{0.0, 1}, Case{0.0005, 1}, Case{0.002, 2}, Case{1.0, 2}}) {
    SCOPED_TRACE(::testing::Message() << "gap " << c.gap);
    const CheckModel m = concave_walls({{ring, 0.0, 4.0}, {ring, 4.0 + c.gap, 8.0 + c.gap}});
    ASSERT_EQ(m.holes.size(), c.holes);
    if (c.holes == 1) {
      EXPECT_EQ(m.holes[0].faces, (std::vector<std::size_t>{0, 1}));
      EXPECT_NEAR(m.holes[0].length, 8.0 + c.gap, 1e-5);
      EXPECT_NEAR(m.holes[0].center.z, (8.0 + c.gap) / 2, 1e-5);
    } else {
      for (std::size_t h = 0; h < 2; ++h) EXPECT_NEAR(m.holes[h].length, 4.0, 1e-5);
    }
    expect_face_hole_consistent(m);
  }
}

TEST(MeshHoles, EndVoteWithoutCaps) {
  // Hole records laid into a solid 10 mm cube: box faces reach beyond the
  // radius, so only the ray vote decides.
  const CheckModel cube = build_check_model([] {
    CheckBodyInput input;
    input.mesh = testing::box_mesh({0, 0, 0}, {10, 10, 10}, 2);
    return input;
  }());
  CheckHole inside;
  inside.axis = {0, 0, 1};
  inside.center = {5, 5, 5};
  inside.radius = 1;
  inside.length = 2;
  EXPECT_FALSE(end_is_open(cube, inside, -1));  // probe in material
  EXPECT_FALSE(end_is_open(cube, inside, 1));
  CheckHole reaching = inside;
  reaching.length = 10;  // ends on the faces: probes just outside
  EXPECT_TRUE(end_is_open(cube, reaching, -1));
  EXPECT_TRUE(end_is_open(cube, reaching, 1));
}

}  // namespace
}  // namespace lv::check
