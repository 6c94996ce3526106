/*
 * Edge polylines and face triangles of a mesh are classified by fitting curves and surfaces to
 * their points, and the results are compared with the geometry the points were sampled from.
 * MeshBuilder stores coordinates in single precision, so fitted values are compared within small
 * tolerances. Every successful target in the tables passes through expect_mesh_target and is
 * inexact, with no analytic shape, even when a circle or plane was recognised. The fit tolerance
 * is also tested by itself, since it decides when points are too close together to count as a
 * line.
 */
#include "core/measure/mesh_classification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/measure/tests/mesh_fixtures.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;
using testing::MeshBuilder;

using lv::core::kPi;

// What every target classified from a mesh shares.
void expect_mesh_target(const MeasureTarget& t) {
  EXPECT_FALSE(t.exact);
  EXPECT_EQ(t.tolerance, 0.05);
  // An ASSERT that fails here leaves only this helper and the calling test goes on. It still keeps
  // the next line from indexing an empty list.
  ASSERT_EQ(t.shapes.size(), 1u);
  EXPECT_FALSE(is_analytic(t.shapes[0]));
  for (const auto& p : t.primitives) EXPECT_EQ(p.owner, 0u);
  EXPECT_FALSE(t.entity.model_id);
  EXPECT_FALSE(t.entity.body_id);
  EXPECT_FALSE(t.entity.bbox);
}

TEST(MeshClassification, EdgesByTheirPolylines) {
  std::vector<Point3> closed = testing::arc_points({1, 2, 3}, 10, 0, 2 * kPi, 64);
  closed.back() = closed.front();  // the first point repeated exactly
  std::vector<Point3> open = closed;
  // Dropping the repeated point leaves 64 points and 63 segments, so the polyline no longer closes
  // and must be read as an arc.
  open.pop_back();
  const std::vector<Point3> quarter = testing::arc_points({0, 0, 0}, 5, 0, kPi / 2, 16);
  // Each of the 16 steps spans pi/32, and a chord over angle s has length 2 r sin(s/2), hence the
  // pi/64. The sweep is expected as this summed chord length over the radius, about 89.964
  // degrees, and not as the true 90.
  const double quarter_length = 16 * 2 * 5 * std::sin(kPi / 64);

  struct Case {
    std::string name;
    std::vector<Point3> points;
    std::string geometry;
    std::optional<double> radius;
    std::optional<double> sweep;
    double sweep_accuracy = 0;
    std::size_t segments;
  };
  // The closed circle is compared with accuracy 0, so its sweep must be exactly 360. Chord length
  // over radius would give only about 359.86. The open one does use chord length and expects about
  // 354.23 degrees, where the true angle is 354.375.
  const Case cases[] = {
      {"closed circle", closed, "circle", 10, 360, 0, 64},
      {"circle missing its last segment", open, "arc", 10, 63 * 2 * 10 * std::sin(kPi / 64) / 10 * 180 / kPi, 1e-3, 63},
      {"quarter circle in 16 segments", quarter, "arc", 5, quarter_length / 5 * 180 / kPi, 1e-4, 16},
      {"two points", {{0, 0, 0}, {3, 4, 0}}, "line", std::nullopt, std::nullopt, 0, 1},
      {"two points closer than the fit tolerance", {{0, 0, 0}, {1e-5, 0, 0}}, "curve", std::nullopt, std::nullopt, 0, 1},
      {"three collinear points", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, "line", std::nullopt, std::nullopt, 0, 2},
      {"a zigzag", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, "curve", std::nullopt, std::nullopt, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshBuilder b;
    // Edge 3 comes first so that edge 7 has neither the first range nor offset 0 in the shared
    // point buffer. A lookup that ignored ids or offsets would pick up the point (9, 9, 9).
    b.edge(3, {{9, 9, 9}}).edge(7, c.points);
    const auto t = classify_edge_curve(b.mesh(), 7);
    ASSERT_TRUE(t);
    expect_mesh_target(*t);
    const MeasuredEntity& e = t->entity;
    EXPECT_EQ(e.kind, EntityKind::Edge);
    EXPECT_EQ(e.id, 7u);
    EXPECT_EQ(e.geometry, c.geometry);
    ASSERT_EQ(e.radius.has_value(), c.radius.has_value());
    if (c.radius) {
      EXPECT_NEAR(*e.radius, *c.radius, 1e-5);
      EXPECT_EQ(*e.diameter, 2 * *e.radius);
      ASSERT_TRUE(e.center && e.axis);
      // A fitted axis may point either way, so only its size along z is checked.
      EXPECT_NEAR(std::abs(e.axis->z), 1.0, 1e-9);
    }
    ASSERT_EQ(e.sweep_degrees.has_value(), c.sweep.has_value());
    if (c.sweep) {
      EXPECT_NEAR(*e.sweep_degrees, *c.sweep, c.sweep_accuracy);
    }
    EXPECT_EQ(e.direction.has_value(), c.geometry == "line");
    EXPECT_FALSE(e.normal || e.area || e.centroid);
    // Start, end and length come from the polyline as stored.
    const Point3 first{static_cast<float>(c.points.front().x), static_cast<float>(c.points.front().y),
                       static_cast<float>(c.points.front().z)};
    EXPECT_EQ(*e.start, first);
    double length = 0;
    for (std::size_t i = 1; i < c.points.size(); ++i) length += core::distance(c.points[i - 1], c.points[i]);
    EXPECT_NEAR(*e.length, length, 1e-5);
    ASSERT_EQ(t->primitives.size(), c.segments);
    for (const auto& p : t->primitives) EXPECT_EQ(p.kind, PrimitiveKind::Segment);
  }

  MeshBuilder b;
  b.edge(1, {{0, 0, 0}, {3, 4, 0}}).edge(2, {{5, 5, 5}}).edge(4, {});
  const auto line = classify_edge_curve(b.mesh(), 1);
  // The direction is the unit vector of (3, 4, 0), whose length is 5.
  EXPECT_NEAR(line->entity.direction->x, 0.6, 1e-7);
  EXPECT_NEAR(line->entity.direction->y, 0.8, 1e-7);
  // One point: a curve of length 0 with one point primitive.
  const auto dot = classify_edge_curve(b.mesh(), 2);
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->entity.geometry, "curve");
  EXPECT_EQ(dot->entity.length, 0.0);
  ASSERT_EQ(dot->primitives.size(), 1u);
  EXPECT_EQ(dot->primitives[0].kind, PrimitiveKind::Point);
  // No points, or no such id: no target.
  EXPECT_FALSE(classify_edge_curve(b.mesh(), 4));
  EXPECT_FALSE(classify_edge_curve(b.mesh(), 5));
}

TEST(MeshClassification, FitToleranceBoxesOnlyFinitePoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Point3> points;
    double expected;
  };
  // The expected value is 2e-5 times the box diagonal, with the diagonal taken as at least 1. A
  // point with any coordinate that is not finite is left out whole: the 1e6 beside a NaN must not
  // stretch the box, which keeps its diagonal of 50. If no finite point is left, the result is
  // that of an empty list.
  const Case cases[] = {
      {{}, 2e-5},
      {{{0, 0, 0}, {0.3, 0.4, 0}}, 2e-5},  // diagonal 0.5: the 1 mm floor
      {{{0, 0, 0}, {30, 40, 0}}, 2e-5 * 50},
      {{{0, 0, 0}, {nan, 1e6, 0}, {30, 40, 0}, {inf, 0, 0}, {0, -inf, 0}}, 2e-5 * 50},
      {{{nan, 0, 0}, {inf, inf, inf}}, 2e-5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(mesh_fit_tolerance(c.points), c.expected);
}

TEST(MeshClassification, FacesByTheirTriangles) {
  MeshBuilder b;
  // Two flat triangles of areas 6 and 1.
  const auto v0 = b.vertex({0, 0, 0});
  const auto v1 = b.vertex({6, 0, 0});
  const auto v2 = b.vertex({0, 2, 0});
  const auto v3 = b.vertex({1, 2, 0});
  // The triangles have centroids (2, 2/3) and (7/3, 4/3). Weighted by their areas 6 and 1 this
  // gives x = (12 + 7/3) / 7 = 43/21 and y = (4 + 4/3) / 7 = 16/21, which differs from the plain
  // mean of the two centroids or of the vertices.
  b.face(4, {v0, v1, v2, v1, v3, v2});
  testing::add_sphere(b, 5, {10, -4, 2}, 7, 24, 48);
  testing::add_cylinder_side(b, 6, 3, 0, 10, 64);
  b.face(8, {});
  b.face(9, {v0, v1, v2, v3});  // a trailing partial triple is left out

  const auto flat = face_geometry_summary(b.mesh(), 4);
  ASSERT_TRUE(flat);
  expect_mesh_target(*flat);
  const MeasuredEntity& f = flat->entity;
  EXPECT_EQ(f.kind, EntityKind::Face);
  EXPECT_EQ(f.id, 4u);
  EXPECT_EQ(f.geometry, "plane");
  EXPECT_NEAR(*f.area, 7.0, 1e-12);
  EXPECT_NEAR(f.centroid->x, 43.0 / 21, 1e-12);
  EXPECT_NEAR(f.centroid->y, 16.0 / 21, 1e-12);
  EXPECT_NEAR(std::abs(f.normal->z), 1.0, 1e-12);
  EXPECT_FALSE(f.radius || f.axis || f.length || f.start);
  ASSERT_EQ(flat->primitives.size(), 2u);
  EXPECT_EQ(flat->primitives[1].points[1], (Point3{1, 2, 0}));

  const auto sphere = face_geometry_summary(b.mesh(), 5);
  ASSERT_TRUE(sphere);
  EXPECT_EQ(sphere->entity.geometry, "sphere");
  // The vertices lie on the sphere up to rounding, while the flat triangles between them dip
  // inside it, so the radius has to come from the vertices to be this close to 7.
  EXPECT_NEAR(*sphere->entity.radius, 7.0, 1e-4);
  EXPECT_NEAR(*sphere->entity.diameter, 14.0, 2e-4);
  EXPECT_NEAR(core::distance(*sphere->entity.center, {10, -4, 2}), 0.0, 1e-4);

  const auto cylinder = face_geometry_summary(b.mesh(), 6);
  ASSERT_TRUE(cylinder);
  EXPECT_EQ(cylinder->entity.geometry, "cylinder");
  EXPECT_NEAR(*cylinder->entity.radius, 3.0, 1e-4);
  EXPECT_NEAR(std::abs(cylinder->entity.axis->z), 1.0, 1e-6);
  EXPECT_EQ(cylinder->primitives.size(), 128u);

  // An empty range is a face without triangles, not an error.
  const auto empty = face_geometry_summary(b.mesh(), 8);
  // This differs from edges, where an empty range gives no target at all.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->entity.geometry, "surface");
  EXPECT_EQ(empty->entity.area, 0.0);
  // With zero area there is nothing to divide the weighted sum by, so the centroid must be the
  // origin and not NaN.
  EXPECT_EQ(empty->entity.centroid, (Point3{0, 0, 0}));
  EXPECT_TRUE(empty->primitives.empty());

  const auto partial = face_geometry_summary(b.mesh(), 9);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->primitives.size(), 1u);

  EXPECT_FALSE(face_geometry_summary(b.mesh(), 77));
}

}  // namespace
}  // namespace lv::measure
