/*
 * Builds scenes from kernel solids and from hand-made strips and edges, and checks what a scene
 * derives from them: cylinder groups with their flags, seams, ids, bounds and exploded positions.
 * Hand-made measurements allow exact angles, radii and broken records to be set, while the solids
 * show that real bodies give the same kind of groups. Malformed input and the moving of
 * measurements by a matrix are checked too. The last test compares the binned inside tester with
 * the plain ray test at repeatable pseudo-random points.
 */
#include "core/drawing/project/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/drawing/project/tests/bodies.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// The groups of kernel-made solids: holes, blind holes and bosses.
TEST(ProjectionScene, CylinderGroupsOfSolids) {
  struct Case {
    const char* name;
    api::BodyHandle body;
    bool full, hole, through;
  };
  // The blind hole's cutter runs from z = 10 to 21, 1 past the block's top, and leaves a floor
  // below z = 10. The boss starts at z = 19 so that it overlaps the block before fusing.
  const Case cases[] = {
      {"through hole", block_with_hole(), true, true, true},
      {"blind hole", cut(block({0, 0, 0}, {100, 50, 20}), cylinder({50, 25, 10}, {0, 0, 1}, 5, 11)), true, true,
       false},
      {"boss", fuse(block({0, 0, 0}, {100, 50, 20}), cylinder({50, 25, 19}, {0, 0, 1}, 5, 11)), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectionScene scene = scene_of({scene_body(c.body)});
    ASSERT_EQ(scene.cylinders.size(), 1u);
    const CylinderGroup& g = scene.cylinders[0];
    EXPECT_EQ(g.full, c.full);
    EXPECT_EQ(g.hole, c.hole);
    EXPECT_EQ(g.through, c.through);
    EXPECT_NEAR(g.radius, 5.0, 1e-6);
    // The axis may point up or down, so only its size along z is checked.
    EXPECT_NEAR(std::fabs(g.axis.z), 1.0, 1e-9);
  }
}

TEST(ProjectionScene, CoverageOfStripsAndSplitCylinders) {
  // A quarter-round strip: 18 or 19 slots, not full.
  BodyMeasurements quarter;
  quarter.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0.0, kPi / 2, 12, 10, false));
  const ProjectionScene q = scene_of({body_of(quarter)});
  ASSERT_EQ(q.cylinders.size(), 1u);
  // The circle has 72 slots of 5 degrees. A quarter turn fills 90 / 5 = 18, and one more if an end
  // touches the next slot.
  const std::size_t slots = covered_slots(q.cylinders[0], q.triangles);
  EXPECT_TRUE(slots == 18 || slots == 19) << slots;
  EXPECT_FALSE(q.cylinders[0].full);

  // Two half faces with smooth seams at angles 0 and pi: one full group,
  // 72 slots; the seams are seams on that group's line.
  BodyMeasurements halves;
  halves.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0.0, kPi, 24, 10, false, 0));
  halves.faces.push_back(cylinder_strip({0, 0, 0}, 5, kPi, 2 * kPi, 24, 10, false, 1));
  halves.edges.push_back(line_edge({5, 0, 0}, {5, 0, 10}, 0));
  halves.edges.push_back(line_edge({-5, 0, 0}, {-5, 0, 10}, 1));
  halves.edges.push_back(line_edge({8, 0, 0}, {8, 0, 10}, 2));  // smooth, but on no cylinder
  // The flags call all three edges smooth, but a seam must also lie on a cylinder. The edge at x =
  // 8 is 3 away from the surface of radius 5, so it stays an ordinary smooth edge.
  const ProjectionScene h = scene_of({body_of(halves, "b0", {1, 1, 1})});
  ASSERT_EQ(h.cylinders.size(), 1u);
  EXPECT_EQ(covered_slots(h.cylinders[0], h.triangles), 72u);
  EXPECT_TRUE(h.cylinders[0].full);
  EXPECT_FALSE(h.cylinders[0].hole);
  EXPECT_NEAR(h.cylinders[0].axial_min, 0.0, 1e-12);
  EXPECT_NEAR(h.cylinders[0].axial_max, 10.0, 1e-12);
  ASSERT_EQ(h.edges.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(h.edges[i].seam);
    EXPECT_TRUE(h.edges[i].on_cylinder_line);
    EXPECT_EQ(h.edges[i].cylinder_index, 0u);
  }
  EXPECT_FALSE(h.edges[2].seam);
  EXPECT_FALSE(h.edges[2].on_cylinder_line);
  // Normals point away from the axis; a triangle straddling +-pi marks the
  // slots beside the seam, not the far side.
  EXPECT_NEAR(h.faces[0].normals[0].x, 1.0, 1e-12);
  const CylinderGroup across{.origin = {0, 0, 0}, .axis = {0, 0, 1}, .radius = 5};
  // The corners stand at about +177.7 and -177.7 degrees. Taken from least to greatest angle they
  // would span some 355 degrees, but the short way round is under 5 and touches one slot on each
  // side of the seam.
  const Triangle3 straddle{{{-5, 0.2, 0}, {-5, -0.2, 0}, {-5, 0.2, 1}}};
  EXPECT_LE(covered_slots(across, std::span(&straddle, 1)), 2u);
}

TEST(ProjectionScene, GroupingTolerance) {
  struct Case {
    double r2;
    std::size_t groups;
  };
  // Radii that differ by 1e-7 fall into one group, while a difference of 0.01 keeps the two halves
  // apart.
  for (const Case c : {Case{5.0000001, 1}, Case{5.01, 2}}) {
    SCOPED_TRACE(c.r2);
    BodyMeasurements m;
    m.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0, kPi, 8, 10, false));
    m.faces.push_back(cylinder_strip({0, 0, 0}, c.r2, kPi, 2 * kPi, 8, 10, false));
    // A far point stretches the diagonal to 100.
    m.edges.push_back(line_edge({0, 0, 0}, {0, 0, 0}));
    // The placeholder line's points are replaced. Its far x is sqrt(9800) - 5, about 94, which
    // makes the box about 99 wide from the strip's edge at x = -5.
    m.edges[0].points = {{0, 0, 0}, {std::sqrt(10000.0 - 100.0 - 100.0) - 5, 5 + 5, 10}};
    const ProjectionScene scene = scene_of({body_of(m)});
    EXPECT_EQ(scene.cylinders.size(), c.groups);
  }
}

TEST(ProjectionScene, ExplodeIdsAndEmptyInput) {
  BodyMeasurements m;
  m.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0, kPi, 8, 10, false, 7));
  m.edges.push_back(line_edge({5, 0, 0}, {5, 0, 10}, 12));
  m.tolerance = 0.01;
  const ProjectionScene still = scene_of({body_of(m)});
  SceneBody moved = body_of(m);
  moved.explode_offset = {10, 0, 0};
  // The body's offset is multiplied by the factor: 10 times 2 moves everything by 20 along x.
  const ProjectionScene exploded = scene_of({moved}, 2.0);
  // The number in an id is the record's own, 7 and 12 here, not its place in the list.
  EXPECT_EQ(still.faces.at(0).id, "b0:s7");
  EXPECT_EQ(still.edges.at(0).id, "b0:e12");
  EXPECT_EQ(exploded.min.x, still.min.x + 20);
  EXPECT_EQ(exploded.max.x, still.max.x + 20);
  EXPECT_EQ(exploded.min.y, still.min.y);
  ASSERT_EQ(exploded.triangles.size(), still.triangles.size());
  for (std::size_t i = 0; i < still.triangles.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(exploded.triangles[i][k].x, still.triangles[i][k].x + 20);
  }
  EXPECT_EQ(exploded.edges[0].points[0].x, 25.0);
  const auto& cyl = std::get<CylinderSurface>(exploded.faces[0].surface);
  // The surface's origin has to move with its mesh, but the axis is a direction and stays as it
  // was.
  EXPECT_EQ(cyl.origin.x, 20.0);
  EXPECT_EQ(cyl.axis.z, 1.0);
  EXPECT_EQ(exploded.tolerance, 0.01);

  const ProjectionScene empty = scene_of({});
  using lv::core::kInf;
  // With no points there is no extent to measure, so the diagonal falls back to 1 and the bounds
  // stay inverted.
  EXPECT_EQ(empty.diagonal, 1.0);
  EXPECT_EQ(empty.tolerance, 0.000001);
  EXPECT_EQ(empty.min.x, kInf);
  EXPECT_EQ(empty.max.z, -kInf);
  EXPECT_TRUE(empty.triangles.empty());
}

TEST(ProjectionScene, BrokenRecordsAndShortFlags) {
  BodyMeasurements m;
  m.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0, kPi, 2, 10, false));
  m.edges.push_back(line_edge({5, 0, 0}, {5, 0, 10}, 3));
  m.edges.push_back(line_edge({5, 0, 0}, {5, 0, 0}, 4));
  // One point makes no edge, so this record is dropped and only edge 3 remains.
  m.edges[1].points.resize(1);
  const ProjectionScene scene = scene_of({body_of(m, "b0", {1})});  // too short for edge 3
  ASSERT_EQ(scene.edges.size(), 1u);
  // Flags are looked up by the edge's own number. The single flag belongs to number 0, and a
  // number beyond the list counts as not smooth.
  EXPECT_FALSE(scene.edges[0].smooth);

  // The strip has 6 positions, so index 99 is out of range. The failure comes back as an error
  // value that names the index and the face.
  m.faces[0].triangles.push_back({0, 1, 99});
  const auto broken = project_view_edges(std::vector{body_of(m)}, 0.0);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, document::ErrorKind::Panic);
  EXPECT_EQ(broken.error().message, "projection crashed: triangle index 99 out of range (6 positions) in face 0");
  EXPECT_FALSE(broken.error().hint.has_value());
}

TEST(ProjectionScene, TransformAndInsideTest) {
  BodyMeasurements m;
  m.faces.push_back(cylinder_strip({1, 0, 0}, 5, 0, kPi, 2, 10, false));
  m.edges.push_back(circle_edge({1, 0, 0}, 5, 0, 90, 4));
  // A quarter turn about z, then (0, 0, 3).
  const BodyMeasurements t = transform_body_measurements(m, {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3});
  EXPECT_EQ(*t.faces[0].point, (core::Point3{0, 1, 3}));
  EXPECT_EQ(*t.edges[0].centre, (core::Point3{0, 1, 3}));
  EXPECT_EQ(*t.faces[0].radius, 5.0);
  EXPECT_EQ(t.faces[0].triangles, m.faces[0].triangles);
  // A normal is turned but not shifted, or it would end up as (0, 0, 4).
  EXPECT_EQ(*t.edges[0].circle_normal, (core::Vector3{0, 0, 1}));

  const ProjectionScene box = scene_of({scene_body(block({0, 0, 0}, {10, 10, 10}))});
  EXPECT_TRUE(point_inside_mesh(box.triangles, {5, 5, 5}));
  EXPECT_FALSE(point_inside_mesh(box.triangles, {15, 5, 5}));
  EXPECT_FALSE(point_inside_mesh({}, {5, 5, 5}));

  // The binned tester answers as the plain ray test does, in the solid,
  // in its hole, outside and on the grid's edges.
  const ProjectionScene holed = scene_of({scene_body(block_with_hole())});
  const InsideTester tester(holed.triangles);
  std::uint64_t seed = 12345;
  const auto next = [&] {
    // Unsigned arithmetic wraps, so the sequence is the same on each run. The top 53 bits, as many
    // as a double holds exactly, give a number from 0 up to but not including 1.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
  };
  int inside = 0;
  for (int i = 0; i < 2000; ++i) {
    // The points reach 10 past the block in x and y and 5 in z. Braces fix the order of the three
    // calls.
    const core::Point3 p{-10 + 120 * next(), -10 + 70 * next(), -5 + 30 * next()};
    const bool expected = point_inside_mesh(holed.triangles, p);
    inside += expected ? 1 : 0;
    ASSERT_EQ(tester.inside(p), expected) << "seed 12345, point " << i;
  }
  // The solid fills about 98,400 of the 252,000 sampled, so some 780 points should be inside. The
  // floor shows that both answers were really compared.
  EXPECT_GT(inside, 500);
  EXPECT_FALSE(tester.inside({50, 25, 10}));  // in the hole
  EXPECT_TRUE(tester.inside({20, 25, 10}));
}

}  // namespace
}  // namespace lv::drawing::project
