#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <variant>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/attachment_slot.hpp"
#include "kernel/boolean/insert_curve.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// Faces of the box (0, 0, 0)-(10, 10, 10): 0 bottom, 1 y = 0, 2 x = 10,
// 3 y = 10, 4 x = 0, 5 top.
constexpr std::size_t kFront = 1;
constexpr std::size_t kTopFace = 5;

test::Operand box() { return test::Operand(test::OperandStores(test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10})))); }

// Closed loops and one shape; for a closed shell also every edge once in
// each direction (a face made by hand has no neighbours).
void expect_sound(const test::Operand& op, bool closed_shell = true, bool same_statuses = true) {
  if (closed_shell) {
    EXPECT_TRUE(test::store_is_sound(op.geometric, op.faces));
    EXPECT_TRUE(test::store_is_sound(op.polygon, op.faces));
  }
  for (const auto& loops : op.geometric) EXPECT_TRUE(test::all_closed(loops));
  for (const auto& loops : op.polygon) EXPECT_TRUE(test::all_closed(loops));
  EXPECT_TRUE(test::same_shape(op.geometric, op.polygon, same_statuses));
}

// The side of the region a loop bounds: left of its first edge, where it
// leaves the loop's first vertex, about the surface normal there.
Vector3 left_of_loop(const GeometricLoop& loop, const geometry::Surface& surface) {
  const auto& e = loop.wire.edges.front();
  const auto d = edge_end_direction(e.curve_cell, e.orientation, false);
  const auto n = normal_at_point(e.front().point(), surface);
  if (!d || !n) throw std::runtime_error("no direction");
  return core::cross(*n, *d);
}

// A cylinder face of radius 2 about the vertical axis through (5, 5), from
// z = 5 to 15, outward normal, bounded by two octagons far from z = 10.
test::HandFace cylinder_face() {
  auto ring = [](double z) {
    std::vector<Point3> out;
    for (int i = 0; i < 8; ++i) {
      const double a = 2 * std::numbers::pi * i / 8;
      out.push_back({5 + 2 * std::cos(a), 5 + 2 * std::sin(a), z});
    }
    return out;
  };
  std::vector<Point3> top = ring(15);
  std::reverse(top.begin(), top.end());
  return {test::cylinder({5, 5, 5}, {0, 0, 1}, 2, 10), true, {ring(5), top}};
}

IntersectionCurveRecord circle_record(const geometry::Surface& top, const geometry::Surface& cylinder,
                                      std::vector<Point3> points) {
  return {IntersectionCurve{top, cylinder, PolylineCurve{points}}, points, 0, 0};
}

TEST(InsertIntersectionCurve, ClosedCircleInsideBothFaces) {
  for (const bool ccw : {true, false}) {
    SCOPED_TRACE(ccw ? "counter-clockwise" : "clockwise");
    test::Operand a = box();
    test::Operand b(test::HandOperand({cylinder_face()}));
    std::vector<Point3> circle = test::circle_points({5, 5, 10}, 2, 32);
    if (!ccw) std::reverse(circle.begin(), circle.end());
    const std::size_t top_loops = a.geometric[kTopFace].size();

    ASSERT_TRUE(test::insert(circle_record(a.faces[kTopFace].surface(), b.faces[0].surface(), circle), a, kTopFace, b, 0));
    ASSERT_EQ(a.geometric[kTopFace].size(), top_loops + 2);
    ASSERT_EQ(b.geometric[0].size(), 4u);
    // Inverse first, with the inverted status.
    const auto& a1 = a.geometric[kTopFace][top_loops];
    const auto& a2 = a.geometric[kTopFace][top_loops + 1];
    EXPECT_EQ(a1.status, inverted(a2.status));
    EXPECT_TRUE(a1.wire.edges.front().same(a2.wire.edges.back()));
    // The top face's region inside the circle is inside the cylinder (And),
    // the cylinder's region above z = 10 outside the box (Or).
    for (const auto* loop : {&a1, &a2}) {
      const Point3 p = loop->wire.edges.front().front().point();
      const bool inner = core::dot(left_of_loop(*loop, a.faces[kTopFace].surface()), Point3{5, 5, 10} - p) > 0;
      EXPECT_EQ(loop->status, inner ? LoopStatus::And : LoopStatus::Or);
    }
    for (const auto* loop : {&b.geometric[0][2], &b.geometric[0][3]}) {
      const bool above = left_of_loop(*loop, b.faces[0].surface()).z > 0;
      EXPECT_EQ(loop->status, above ? LoopStatus::Or : LoopStatus::And);
    }
    // Both faces hold the same edges; no existing loop changed.
    EXPECT_TRUE(b.geometric[0][3].wire.edges[0].same(a2.wire.edges[0]));
    EXPECT_EQ(a.geometric[kTopFace][0].wire.edges.size(), 4u);
    expect_sound(a);
    expect_sound(b, false);
  }
}

// B's face in the plane x = 4 (outward normal -x, B on x > 4), bounded far
// from the top face.
test::HandFace wall(double x) {
  return {test::plane({x, -5, 5}, {0, 0, 10}, {0, 20, 0}), true,
          {{{x, -5, 5}, {x, 15, 5}, {x, 15, 15}, {x, -5, 15}}}};
}

TEST(InsertIntersectionCurve, OpenChordSplitsTheTopFace) {
  test::Operand a = box();
  test::Operand b(test::HandOperand({wall(4)}));
  ASSERT_LT(geometry::surface_normal(b.faces[0].surface(), 0.5, 0.5).x, 0.0);
  const std::vector<Point3> chord{{4, 0, 10}, {4, 2.5, 10}, {4, 5, 10}, {4, 7.5, 10}, {4, 10, 10}};
  IntersectionCurveRecord r{IntersectionCurve{a.faces[kTopFace].surface(), b.faces[0].surface(), PolylineCurve{chord}},
                            chord, 0, 0};
  ASSERT_TRUE(test::insert(r, a, kTopFace, b, 0));
  ASSERT_EQ(a.geometric[kTopFace].size(), 2u);
  for (const auto& loop : a.geometric[kTopFace]) {
    EXPECT_EQ(loop.wire.edges.size(), 4u);
    EXPECT_EQ(loop.status, test::loop_centroid(loop).x > 4 ? LoopStatus::And : LoopStatus::Or);
  }
  // The two neighbours across the split edges now have five edges.
  EXPECT_EQ(a.geometric[kFront][0].wire.edges.size(), 5u);
  EXPECT_EQ(a.geometric[3][0].wire.edges.size(), 5u);
  // On B's face the ends touch no loop: a loop of the edge and its inverse.
  ASSERT_EQ(b.geometric[0].size(), 2u);
  EXPECT_EQ(b.geometric[0][1].wire.edges.size(), 2u);
  EXPECT_EQ(b.geometric[0][1].status, LoopStatus::Unknown);
  // The intersection edge ends on the split vertices, its leader's ends
  // written from them.
  const auto& e = b.geometric[0][1].wire.edges[1];
  const auto curve = std::get<IntersectionCurve>(e.curve());
  EXPECT_EQ(curve.leader.points.front(), e.vertices[0].point());
  EXPECT_EQ(curve.leader.points.back(), e.vertices[1].point());
  expect_sound(a);
  expect_sound(b, false);
}

// The chord on the top face at x = 4 splits its front edge at (4, 0, 10)
// and leaves that vertex on the wall's face. A curve of the front face and
// the wall starting 2e-5 below it: traced over meshes, its start is joined
// to the vertex (within the end pass's distance) on both faces; with exact
// ends (a corner's cut) it joins no vertex but at its own point, and stays
// there on both.
TEST(InsertIntersectionCurve, ExactEndsJoinVerticesOnlyAtTheirOwnPoints) {
  const Point3 start{4, 0, 10 - 2e-5};
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact ends" : "traced ends");
    test::Operand a = box();
    test::Operand b(test::HandOperand({wall(4)}));
    const std::vector<Point3> chord{{4, 0, 10}, {4, 5, 10}, {4, 10, 10}};
    ASSERT_TRUE(test::insert(
        {IntersectionCurve{a.faces[kTopFace].surface(), b.faces[0].surface(), PolylineCurve{chord}}, chord, 0, 0}, a,
        kTopFace, b, 0));
    const std::vector<Point3> down{start, {4, 0, 7.5}, {4, 0, 5}};
    IntersectionCurveRecord r{IntersectionCurve{a.faces[kFront].surface(), b.faces[0].surface(), PolylineCurve{down}},
                              down, 0, 0};
    r.curve.corner_cut = exact;
    ASSERT_TRUE(test::insert(r, a, kFront, b, 0));
    const Point3 expected = exact ? start : Point3{4, 0, 10};
    std::size_t found = 0;
    for (const auto* loops : {&a.geometric[kFront], &b.geometric[0]}) {
      for (const auto& loop : *loops) {
        for (const auto& e : loop.wire.edges) {
          const BooleanCurve c = e.curve();
          const auto* curve = std::get_if<IntersectionCurve>(&static_cast<const BooleanCurve::variant&>(c));
          if (!curve || curve->leader.points.empty() || !(std::abs(curve->leader.points.back().z - 5) < 1e-9)) continue;
          ++found;
          test::expect_near(e.vertices[0].point(), expected, 1e-12);
          test::expect_near(curve->leader.points.front(), expected, 1e-12);
        }
      }
    }
    EXPECT_EQ(found, 4u);
  }
}

TEST(InsertIntersectionCurve, DiagonalEndsOnCorners) {
  test::Operand a = box();
  // The vertical plane through the top face's diagonal, B on the side x > y.
  const Point3 o{-5, -5, 5};
  test::Operand b(test::HandOperand({test::HandFace{test::plane(o, {0, 0, 10}, {20, 20, 0}), true,
                                                    {{o, {15, 15, 5}, {15, 15, 15}, {-5, -5, 15}}}}}));
  const std::vector<Point3> diagonal{{0, 0, 10}, {5, 5, 10}, {10, 10, 10}};
  IntersectionCurveRecord r{IntersectionCurve{a.faces[kTopFace].surface(), b.faces[0].surface(), PolylineCurve{diagonal}},
                            diagonal, 0, 0};
  ASSERT_TRUE(test::insert(r, a, kTopFace, b, 0));
  ASSERT_EQ(a.geometric[kTopFace].size(), 2u);
  const Vector3 normal = geometry::surface_normal(b.faces[0].surface(), 0.5, 0.5);
  for (const auto& loop : a.geometric[kTopFace]) {
    EXPECT_EQ(loop.wire.edges.size(), 3u);
    const Vector3 side = test::loop_centroid(loop) - Point3{5, 5, 10};
    EXPECT_EQ(loop.status, core::dot(side, normal) > 0 ? LoopStatus::Or : LoopStatus::And);
  }
  // Corner vertices were substituted: three faces meet at each new vertex.
  std::size_t uses = 0;
  const Vertex corner = a.geometric[kTopFace][0].wire.edges[0].front();
  for (const auto& loops : a.geometric) {
    for (const auto& loop : loops) {
      for (const auto& e : loop.wire.edges) uses += e.front().same(corner) ? 1 : 0;
    }
  }
  EXPECT_EQ(uses, 4u);
  expect_sound(a);
  expect_sound(b, false);
}

// X: a face of B in the plane y + z = 10 through A's top front edge, its
// side edges crossing that edge at x = 2 and x = 8.
test::HandFace slanted() {
  return {test::plane({2, -3, 13}, {6, 0, 0}, {0, 6, -6}), true,
          {{{2, -3, 13}, {8, -3, 13}, {8, 3, 7}, {2, 3, 7}}}};
}

TEST(InsertIntersectionCurve, SingleFaceCurveAlongTheOtherFacesBoundary) {
  test::Operand a = box();
  test::Operand b(test::HandOperand({slanted()}));
  const std::vector<Point3> p{{2, 0, 10}, {5, 0, 10}, {8, 0, 10}};
  // Found with A's top face, run along its boundary: into B's face only.
  const IntersectionCurveRecord r{
      IntersectionCurve{a.faces[kTopFace].surface(), b.faces[0].surface(), PolylineCurve{p}}, p, 1, 0};
  ASSERT_TRUE(test::insert(r, a, kTopFace, b, 0));
  // X is split in two by the new edge; A only got the end vertices.
  EXPECT_EQ(b.geometric[0].size(), 2u);
  EXPECT_EQ(a.geometric[kTopFace].size(), 1u);
  EXPECT_EQ(a.geometric[kTopFace][0].wire.edges.size(), 6u);
  EXPECT_EQ(a.geometric[kFront][0].wire.edges.size(), 6u);
  // A's loops along the edge are marked from X's normal (0, 1, 1): the top
  // face outside B, the front face inside.
  EXPECT_EQ(a.geometric[kTopFace][0].status, LoopStatus::Or);
  EXPECT_EQ(a.geometric[kFront][0].status, LoopStatus::And);
  EXPECT_EQ(b.coincident[0].size(), 1u);
  // Only the geometric store's loops are marked: the polygon store's
  // statuses are never read.
  expect_sound(a, true, false);
  expect_sound(b, false);

  // Met again through A's front face: not inserted again, only marked.
  for (auto& loops : a.geometric) {
    for (auto& loop : loops) loop.status = LoopStatus::Unknown;
  }
  const IntersectionCurveRecord again{
      IntersectionCurve{a.faces[kFront].surface(), b.faces[0].surface(), PolylineCurve{p}}, p, 1, 0};
  ASSERT_TRUE(test::insert(again, a, kFront, b, 0));
  EXPECT_EQ(b.geometric[0].size(), 2u);
  EXPECT_EQ(b.coincident[0].size(), 1u);
  EXPECT_EQ(a.geometric[kTopFace][0].status, LoopStatus::Or);
  EXPECT_EQ(a.geometric[kFront][0].status, LoopStatus::And);
  expect_sound(a, true, false);
  expect_sound(b, false);
}

// B's face Y in the plane y = 2, x from 5 to 15, its top edge 4.5e-6 above
// A's top face (within the run's tolerance, beyond the per-axis 1e-6): A's
// top face meets Y along that edge (C2, into A's top face only), and the
// crossing C1 with A's side x = 10 ends at A's top edge, 4.5e-6 below Y's
// top edge. In the order the pipeline inserts them, C2 first, Y's top edge
// is split where C2 ends beside it, C1 ends on that vertex, Y falls in two
// loops and A's top face has the vertex too. C2's other end, 4.5e-6 from
// Y's corner, takes the corner.
TEST(InsertIntersectionCurve, CrossingEndsWhereTheCurveAlongTheBoundarySplitIt) {
  constexpr double kAbove = 4.5e-6;
  constexpr std::size_t kSide = 2;
  test::Operand a = box();
  test::Operand b(test::HandOperand({test::HandFace{
      test::plane({5, 2, 5}, {10, 0, 0}, {0, 0, 5 + kAbove}), true,
      {{{5, 2, 5}, {15, 2, 5}, {15, 2, 10 + kAbove}, {5, 2, 10 + kAbove}}}}}));
  const geometry::Surface y = b.faces[0].surface();
  const std::vector<Point3> c1{{10, 2, 5}, {10, 2, 7.5}, {10, 2, 10}};
  const std::vector<Point3> c2{{5, 2, 10}, {7.5, 2, 10}, {10, 2, 10}};
  const IntersectionCurveRecord along{IntersectionCurve{a.faces[kTopFace].surface(), y, PolylineCurve{c2}}, c2, 1, 1};
  const IntersectionCurveRecord crossing{IntersectionCurve{a.faces[kSide].surface(), y, PolylineCurve{c1}}, c1, 0, 0};
  ASSERT_TRUE(test::insert(along, a, kTopFace, b, 0));
  // Y's four edges: the top one split once, the corner taken as it is.
  ASSERT_EQ(b.geometric[0].size(), 1u);
  EXPECT_EQ(b.geometric[0][0].wire.edges.size(), 5u);
  ASSERT_TRUE(test::insert(crossing, a, kSide, b, 0));
  // Y: two loops, the crossing's top end on two of Y's own edges.
  ASSERT_EQ(b.geometric[0].size(), 2u);
  std::optional<Vertex> top;
  for (const auto& loop : b.geometric[0]) {
    for (const auto& e : loop.wire.edges) {
      if (!std::holds_alternative<IntersectionCurve>(e.curve())) continue;
      top = e.front().point().z > e.back().point().z ? e.front() : e.back();
    }
  }
  ASSERT_TRUE(top);
  EXPECT_LT(core::distance(top->point(), Point3{10, 2, 10}), 1e-5);
  std::size_t boundary_ends = 0;
  for (const auto& loop : b.geometric[0]) {
    for (const auto& e : loop.wire.edges) {
      if (std::holds_alternative<IntersectionCurve>(e.curve())) continue;
      boundary_ends += (e.front().same(*top) ? 1 : 0) + (e.back().same(*top) ? 1 : 0);
    }
  }
  EXPECT_EQ(boundary_ends, 2u);
  // A's top face ends the curve along Y's edge on the same vertex.
  bool on_top = false;
  for (const auto& loop : a.geometric[kTopFace]) {
    for (const auto& e : loop.wire.edges) on_top = on_top || e.front().same(*top) || e.back().same(*top);
  }
  EXPECT_TRUE(on_top);
  expect_sound(a, true, false);
  expect_sound(b, false);
}

// A wall x = 4 of B whose boundary ends at y = 5 inside A's top face: the
// curve from A's edge to the wall's edge leaves a slit in both faces, with
// their statuses unchanged.
TEST(InsertIntersectionCurve, CurveEndingInsideAFaceLeavesASlit) {
  test::Operand a = box();
  test::Operand b(test::HandOperand(
      {test::HandFace{test::plane({4, -5, 5}, {0, 0, 10}, {0, 20, 0}), true,
                      {{{4, -5, 5}, {4, 5, 5}, {4, 5, 15}, {4, -5, 15}}}}}));
  const std::vector<Point3> p{{4, 0, 10}, {4, 2.5, 10}, {4, 5, 10}};
  const IntersectionCurveRecord r{IntersectionCurve{a.faces[kTopFace].surface(), b.faces[0].surface(), PolylineCurve{p}},
                                  p, 0, 0};
  ASSERT_TRUE(test::insert(r, a, kTopFace, b, 0));
  ASSERT_EQ(a.geometric[kTopFace].size(), 1u);
  EXPECT_EQ(a.geometric[kTopFace][0].wire.edges.size(), 7u);
  EXPECT_EQ(a.geometric[kTopFace][0].status, LoopStatus::Unknown);
  ASSERT_EQ(b.geometric[0].size(), 1u);
  EXPECT_EQ(b.geometric[0][0].wire.edges.size(), 7u);
  expect_sound(a);
  expect_sound(b, false);
}

// After the circle, a chord from A's front edge to the circle (the wall
// x = 5): it splits
// the circle's edges and bridges the outer loop with the circle loop that
// bounds the outside of the disc; the disc's loop stays apart.
TEST(InsertIntersectionCurve, ChordToTheCircleBridgesTheOuterLoop) {
  test::Operand a = box();
  test::Operand b(test::HandOperand({cylinder_face(), wall(5)}));
  ASSERT_TRUE(test::insert(circle_record(a.faces[kTopFace].surface(), b.faces[0].surface(),
                                         test::circle_points({5, 5, 10}, 2, 32)),
                           a, kTopFace, b, 0));
  ASSERT_EQ(a.geometric[kTopFace].size(), 3u);
  // To (5, 3), a vertex of the circle's polyline and a point of the circle.
  const std::vector<Point3> p{{5, 0, 10}, {5, 1.5, 10}, {5, 3, 10}};
  const IntersectionCurveRecord r{IntersectionCurve{a.faces[kTopFace].surface(), b.faces[1].surface(), PolylineCurve{p}},
                                  p, 0, 0};
  ASSERT_TRUE(test::insert(r, a, kTopFace, b, 1));
  ASSERT_EQ(a.geometric[kTopFace].size(), 2u);
  const GeometricEdge& e = b.geometric[1][1].wire.edges[1];
  for (const auto& loop : a.geometric[kTopFace]) {
    const bool holds_e = std::any_of(loop.wire.edges.begin(), loop.wire.edges.end(),
                                     [&](const GeometricEdge& x) { return x.same(e); });
    // The disc's loop (And, all of it on the circle) does not take the chord.
    EXPECT_EQ(holds_e, loop.status != LoopStatus::And);
  }
  expect_sound(a);
  expect_sound(b, false);
}

TEST(InsertIntersectionCurve, UndecidedSideRefusesTheCurve) {
  test::Operand a = box();
  // A face of B in a plane parallel to the top face: the surfaces never
  // meet near the leader, and the estimate's triple product is zero.
  const geometry::Surface above = test::plane({0, 0, 12}, {1, 0, 0}, {0, 1, 0});
  test::Operand b(test::HandOperand({test::HandFace{above, true, {{{-5, -5, 12}, {15, -5, 12}, {15, 15, 12}}}}}));
  const std::vector<Point3> chord{{4, 2, 10}, {4, 8, 10}};
  const IntersectionCurveRecord r{IntersectionCurve{a.faces[kTopFace].surface(), above, PolylineCurve{chord}}, chord, 0,
                                  0};
  EXPECT_FALSE(test::insert(r, a, kTopFace, b, 0));
}

}  // namespace
}  // namespace lv::boolean
