/*
 * Checks offsetting on two levels: whole edits read from JSON and run over a small sketch, and, in
 * the last test, the functions that reverse, restart, extend and offset a single curve. A positive
 * distance goes outward for a closed chain or circle, and to the left of the travel of the first
 * listed curve for an open one. New entities continue the numbering of the sketch, so l1 to l4
 * yield l5, and joins appear as coincident constraints. The expected ids therefore depend on the
 * order in which the edit creates things.
 */
#include "core/part/sketch/edit/offset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/edit/tests/edit_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;
using lv::core::kPi;

// A counter-clockwise 10 x 10 square, its sides in the given order of ids.
Sketch2 square() {
  return {{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 10}), line("l3", {10, 10}, {0, 10}),
           line("l4", {0, 10}, {0, 0})}};
}

// Follows the order of r.created, not of the entity list, so index i is the i-th copy. A created
// entity that is not a line records a failure through get.
std::vector<Vec2> line_starts(const SketchEditResult& r) {
  std::vector<Vec2> out;
  for (const auto& id : r.created) out.push_back(get<LineEntity>(r.entities, id).start);
  return out;
}

TEST(Offset, ClosedChainsGoOutwardForPositiveDistances) {
  auto r = run_ok(square(), R"([{"edit": "offset", "entities": ["l1", "l2", "l3", "l4"], "distance": 1}])");
  ASSERT_EQ(r.created, (std::vector<std::string>{"l5", "l6", "l7", "l8"}));
  // Left of the travel would be the inside of this square, so these corners show that a closed
  // chain does not use the rule for open ones: (0, 0) moves to (-1, -1).
  const std::vector<Vec2> outward = {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}};
  for (std::size_t i = 0; i < 4; ++i) {
    expect_near(line_starts(r)[i], outward[i], 1e-9);
    // The end of each copy is the start of the next; the modulo wraps the fourth back to the first
    // corner.
    expect_near(get<LineEntity>(r.entities, r.created[i]).end, outward[(i + 1) % 4], 1e-9);
  }
  // Four joins for four sides: k4 closes the loop from l8 back to l5.
  EXPECT_EQ(r.constraints, (std::vector<SketchConstraint>{constraint("k1", CK::Coincident, {"l5.end", "l6.start"}),
                                                          constraint("k2", CK::Coincident, {"l6.end", "l7.start"}),
                                                          constraint("k3", CK::Coincident, {"l7.end", "l8.start"}),
                                                          constraint("k4", CK::Coincident, {"l8.end", "l5.start"})}));
  // Inward, the copies cross and are trimmed; the selection order and the
  // direction of the sides do not matter.
  Sketch2 mixed = square();
  // Runs l2 downwards, against the other three sides, so the chain has to turn it round before the
  // sides line up.
  mixed.entities[1] = line("l2", {10, 10}, {10, 0});
  r = run_ok(mixed, R"([{"edit": "offset", "entities": ["l3", "l1", "l2", "l4"], "distance": -1,
                         "constructionBase": true}])");
  ASSERT_EQ(r.created.size(), 4u);
  for (const auto& id : r.created) {
    const auto& l = get<LineEntity>(r.entities, id);
    for (const Vec2 p : {l.start, l.end}) {
      // The inner square has its corners at 1 and 9, both 4 away from the centre at 5. Measuring
      // from the centre keeps the check free of which copy has which corner or direction.
      EXPECT_NEAR(std::fabs(p.x - 5), 4, 1e-9);
      EXPECT_NEAR(std::fabs(p.y - 5), 4, 1e-9);
    }
  }
  EXPECT_EQ(r.constraints.size(), 4u);
  for (const char* id : {"l1", "l2", "l3", "l4"}) EXPECT_TRUE(entity_is_construction(*find(r.entities, id))) << id;
}

TEST(Offset, SingleCurves) {
  const Sketch2 s{{circle("c1", {0, 0}, 5), arc("a1", {20, 0}, {23, 0}, {20, 3}),
                   EllipseEntity{"e1", {40, 0}, {46, 0}, 3}}};
  auto r = run_ok(s, R"([{"edit": "offset", "entities": ["c1"], "distance": 2}])");
  EXPECT_EQ(get<CircleEntity>(r.entities, "c2").radius, 7.0);
  EXPECT_TRUE(r.constraints.empty());
  r = run_ok(s, R"([{"edit": "offset", "entities": ["c1"], "distance": -2}])");
  EXPECT_EQ(get<CircleEntity>(r.entities, "c2").radius, 3.0);
  // The arc has radius 3 and runs counter-clockwise, so a positive distance shrinks it; 3 would
  // leave a radius of 0, which is refused as well.
  EXPECT_EQ(run_error(s, R"([{"edit": "offset", "entities": ["a1"], "distance": 3}])"),
            "edits[0]: the offset is larger than the arc radius");
  r = run_ok(s, R"([{"edit": "offset", "entities": ["a1"], "distance": 1}])");
  EXPECT_EQ(get<ArcEntity>(r.entities, "a2").start, (Vec2{22, 0}));  // left of counter-clockwise travel: inward

  // An ellipse becomes a closed spline through sampled offset points.
  r = run_ok(s, R"([{"edit": "offset", "entities": ["e1"], "distance": 1}])");
  // The reference points into r.entities, so r must not be assigned again while sp is in use.
  const auto& sp = get<SplineEntity>(r.entities, "s1");
  EXPECT_EQ(sp.kind, SplineKind::Control);
  const auto curve = entity_curve(SketchEntity(sp));
  ASSERT_TRUE(curve.has_value()) << curve.error();
  EXPECT_TRUE(is_closed_curve(**curve));
  const auto source = entity_curve(s.entities[2]);
  // Looks from the new curve back to the ellipse: each of 40 points must be 1 away from its
  // closest point there. The tolerance is wide because the spline only approximates the true
  // offset between its samples. The parameter stops at 0.975, as 1 would repeat the start of a
  // closed curve.
  for (int i = 0; i < 40; ++i) {
    const Vec2 p = curve_point_at(**curve, i / 40.0);
    EXPECT_NEAR(curve_closest_param(**source, p).distance, 1.0, 1e-3) << i;
  }
}

TEST(Offset, OpenChainsAndTheirCorners) {
  // Two lines at a right angle, the second listed first and running the
  // other way: the side is the left of the first listed curve.
  const Sketch2 corner{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 10}, {10, 0})}};
  auto r = run_ok(corner, R"([{"edit": "offset", "entities": ["l2", "l1"], "distance": 1}])");
  // l2 runs down; its left is +x: outside the corner, so the copies are
  // extended to meet at (11, -1).
  ASSERT_EQ(r.created.size(), 2u);
  expect_near(get<LineEntity>(r.entities, "l3").start, {11, 10}, 1e-9);
  expect_near(get<LineEntity>(r.entities, "l3").end, {11, -1}, 1e-9);
  expect_near(get<LineEntity>(r.entities, "l4").start, {11, -1}, 1e-9);
  expect_near(get<LineEntity>(r.entities, "l4").end, {0, -1}, 1e-9);
  EXPECT_EQ(r.constraints, (std::vector<SketchConstraint>{constraint("k1", CK::Coincident, {"l3.end", "l4.start"})}));

  // With a side point inside the corner, the copies cross and are trimmed.
  r = run_ok(corner, R"([{"edit": "offset", "entities": ["l1", "l2"], "distance": 1, "side": [5, 5]}])");
  // The point (5, 5) lies above l1 and left of l2, so the copies run along y = 1 and x = 9 and are
  // cut where they meet, at (9, 1).
  expect_near(get<LineEntity>(r.entities, "l3").end, {9, 1}, 1e-9);

  // Collinear lines snap end to end.
  const Sketch2 straight{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {20, 0})}};
  r = run_ok(straight, R"([{"edit": "offset", "entities": ["l1", "l2"], "distance": 2}])");
  // Both copies already end at (10, 2), so nothing is extended or trimmed, yet the join still gets
  // its constraint.
  EXPECT_EQ(r.constraints, (std::vector<SketchConstraint>{constraint("k1", CK::Coincident, {"l3.end", "l4.start"})}));

  // A very sharp corner, offset outward: the extensions would meet too far
  // away, so a corner arc of the offset radius joins the copies.
  const Sketch2 sharp{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {0, 0.1})}};
  r = run_ok(sharp, R"([{"edit": "offset", "entities": ["l1", "l2"], "distance": -1}])");
  ASSERT_EQ(r.created, (std::vector<std::string>{"l3", "a1", "l4"}));
  const auto& a = get<ArcEntity>(r.entities, "a1");
  expect_near(a.center, {10, 0}, 1e-12);
  EXPECT_NEAR(dist(a.start, a.center), 1.0, 1e-12);
  // An open chain of three curves has two joins: l3 with a1, and a1 with l4.
  EXPECT_EQ(r.constraints.size(), 2u);

  // Entities that do not touch form separate chains.
  const Sketch2 apart{{line("l1", {0, 0}, {10, 0}), line("l2", {0, 5}, {10, 5})}};
  r = run_ok(apart, R"([{"edit": "offset", "entities": ["l1", "l2"], "distance": 1}])");
  expect_near(get<LineEntity>(r.entities, "l3").start, {0, 1});
  expect_near(get<LineEntity>(r.entities, "l4").start, {0, 6});
  EXPECT_TRUE(r.constraints.empty());
}

TEST(Offset, BothSidesWithCaps) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0})}};
  auto r = run_ok(s, R"([{"edit": "offset", "entities": ["l1"], "distance": 2, "both": true}])");
  // The order is the left copy, the right copy, the cap at the start and the cap at the end.
  ASSERT_EQ(r.created, (std::vector<std::string>{"l2", "l3", "a1", "a2"}));
  expect_near(get<LineEntity>(r.entities, "l2").start, {0, 2});
  expect_near(get<LineEntity>(r.entities, "l3").start, {0, -2});
  const auto& start_cap = get<ArcEntity>(r.entities, "a1");
  const auto& end_cap = get<ArcEntity>(r.entities, "a2");
  EXPECT_EQ(start_cap.center, (Vec2{0, 0}));
  EXPECT_EQ(end_cap.center, (Vec2{10, 0}));
  // Each cap bulges away from the line.
  const auto mid = [](const ArcEntity& a) { return curve_point_at(**entity_curve(SketchEntity(a)), 0.5); };
  expect_near(mid(start_cap), {-2, 0}, 1e-12);
  expect_near(mid(end_cap), {12, 0}, 1e-12);
  // Both caps run counter-clockwise, which decides the end that meets each copy: a1 goes from (0,
  // 2) through (-2, 0) to (0, -2), and a2 from (10, -2) through (12, 0) to (10, 2).
  EXPECT_EQ(r.constraints, (std::vector<SketchConstraint>{
                               constraint("k1", CK::Coincident, {"a1.start", "l2.start"}),
                               constraint("k2", CK::Coincident, {"l3.start", "a1.end"}),
                               constraint("k3", CK::Coincident, {"a2.end", "l2.end"}),
                               constraint("k4", CK::Coincident, {"l3.end", "a2.start"}),
                           }));

  r = run_ok(s, R"([{"edit": "offset", "entities": ["l1"], "distance": 2, "both": true, "cap": "line"}])");
  ASSERT_EQ(r.created, (std::vector<std::string>{"l2", "l3", "l4", "l5"}));
  expect_near(get<LineEntity>(r.entities, "l4").start, {0, 2});
  expect_near(get<LineEntity>(r.entities, "l4").end, {0, -2});
  r = run_ok(s, R"([{"edit": "offset", "entities": ["l1"], "distance": 2, "both": true, "cap": "none"}])");
  EXPECT_EQ(r.created.size(), 2u);
  r = run_ok(Sketch2{{circle("c1", {0, 0}, 5)}}, R"([{"edit": "offset", "entities": ["c1"], "distance": 1, "both": true}])");
  // A circle has no ends to cap, so the default cap adds nothing to the two copies.
  EXPECT_EQ(r.created, (std::vector<std::string>{"c2", "c3"}));
}

TEST(Offset, Refusals) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), point("p1", {0, 0})}};
  EXPECT_EQ(run_error(s, R"([{"edit": "offset", "entities": ["l1"], "distance": 0}])"),
            "edits[0]: offset distance must be non-zero");
  EXPECT_EQ(run_error(s, R"([{"edit": "offset", "entities": [], "distance": 1}])"),
            "edits[0]: select entities to offset");
  // One unsuitable entity refuses the whole edit, although l1 alone could be offset.
  EXPECT_EQ(run_error(s, R"([{"edit": "offset", "entities": ["l1", "p1"], "distance": 1}])"),
            "edits[0]: 'p1' is a point; pick a curve");
  auto ctx = make_edit_context(s.entities, {}, {});
  // Called directly, since JSON text has no way to write NaN. NaN compares unequal to zero, so a
  // plain test for zero would let it through. The edits[0] prefix is absent because it is added
  // outside this function.
  EXPECT_EQ(apply_offset_edit(ctx, {{"l1"}, std::nan("")}).error(), "offset distance must be non-zero");
  EXPECT_EQ(resolve_point_ref(ctx, "l1").error(), "bad point ref");
  EXPECT_EQ(resolve_point_ref(ctx, "l7.end").error(), "unknown sketch entity 'l7'");
  EXPECT_EQ(*resolve_point_ref(ctx, "l1.end"), (Vec2{10, 0}));
}

TEST(CurveOperations, ReverseStartAndExtend) {
  const SketchCurve arc = ArcCurve{2, 0, kPi / 2, {0, 0}};
  const auto rev = std::get<ArcCurve>(reverse_curve(arc));
  // Reversing starts at the old end angle, 0 + pi/2, and negates the sweep, so the same points are
  // passed backwards.
  EXPECT_EQ(rev.start_angle, kPi / 2);
  EXPECT_EQ(rev.sweep, -kPi / 2);
  const auto chain = std::get<BezierChain>(
      reverse_curve(BezierChain{{{homog({0, 0}), homog({1, 0})}, {homog({1, 0}), homog({1, 1}), homog({2, 2})}}}));
  // Both the order of the segments and the points inside each segment are reversed; doing only one
  // would break the chain at its joint.
  EXPECT_EQ(chain.segments[0].front(), homog({2, 2}));
  EXPECT_EQ(chain.segments[1].back(), homog({0, 0}));

  // An arc restarted ahead of its start keeps its end.
  const auto moved = std::get<ArcCurve>(*start_curve_at(arc, {0, -2}));
  // The point (0, -2) is at -pi/2 and the end stays at pi/2, so the sweep grows from pi/2 to pi.
  EXPECT_NEAR(moved.start_angle, -kPi / 2, 1e-15);
  EXPECT_NEAR(moved.sweep, kPi, 1e-15);
  // The reversed arc already starts at (0, 2). Its sweep has to stay at -pi/2 and not gain a full
  // turn.
  const auto back = std::get<ArcCurve>(*start_curve_at(reverse_curve(arc), {0, 2}));
  EXPECT_NEAR(back.sweep, -kPi / 2, 1e-15);
  EXPECT_EQ(std::get<LineCurve>(*start_curve_at(LineCurve{{0, 0}, {1, 0}}, {-3, 0})).start, (Vec2{-3, 0}));
  // Other curves only start at a point they pass.
  const SketchCurve bez = BezierChain{{{homog({0, 0}), homog({1, 1}), homog({2, 0})}}};
  EXPECT_FALSE(start_curve_at(bez, {1, 5}).has_value());
  EXPECT_TRUE(start_curve_at(bez, curve_point_at(bez, 0.3)).has_value());

  const auto longer = std::get<LineCurve>(*extend_curve_for_join(LineCurve{{0, 0}, {1, 0}}, 10));
  // Both ends move out by the same 1200 along the line, far beyond the offset distance of 10
  // passed in.
  EXPECT_EQ(longer.start, (Vec2{-1200, 0}));
  EXPECT_EQ(longer.end, (Vec2{1201, 0}));
  // A line of no length has no direction to extend along.
  EXPECT_FALSE(extend_curve_for_join(LineCurve{{1, 1}, {1, 1}}, 10).has_value());
  // An arc can grow to a full turn at most; more would only run over itself.
  EXPECT_EQ(std::get<ArcCurve>(*extend_curve_for_join(arc, 10)).sweep, 2 * kPi);
  EXPECT_EQ(offset_curve(LineCurve{{1, 1}, {1, 1}}, 1).error(), "zero-length line");
  // A clockwise arc grows on positive offsets (left of its travel is outward).
  EXPECT_EQ(std::get<ArcCurve>(*offset_curve(ArcCurve{2, 0, -1, {0, 0}}, 1)).radius, 3.0);
}

}  // namespace
}  // namespace lv::part
