/*
 * Runs trim, extend and split edits on small hand-made sketches and checks the geometry,
 * relations, dimensions, new ids, notes and error texts that come out. A test hands a sketch and a
 * JSON list of edits to run_ok or run_error, then looks entities up by id in the result. Edits in
 * one list work in order on the same sketch, so a later one sees what an earlier one left, while
 * separate runs start again from the sketch they are given. Notes and errors are compared as exact
 * text, so rewording a message breaks these tests.
 */
#include "core/part/sketch/edit/trim_extend_split.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;

// l1 along x from 0 to 30, crossed by l2 at x = 10 and l3 at x = 20, with a
// line l5 hanging on its end.
Sketch2 crossed_line() {
  // No line is called l4. The trim that makes a second piece names it l6, so a new id does not
  // fill a gap in the numbering.
  return {{line("l1", {0, 0}, {30, 0}), line("l2", {10, -5}, {10, 5}), line("l3", {20, -5}, {20, 5}),
           line("l5", {30, 0}, {30, 10})},
          {constraint("k1", CK::Horizontal, {"l1"}), constraint("k2", CK::Coincident, {"l1.end", "l5.start"}),
           constraint("k3", CK::Coincident, {"l1.start", "origin"})},
          {dimension("d1", DimensionKind::Length, {"l1"}, 30)}};
}

// The pick (15, 0.5) lies off the line; its nearest point has x = 15, between the crossings at 10
// and 20, so that stretch is cut out. The piece holding the old start keeps the id l1, and the
// rest becomes a new entity.
TEST(Trim, MiddlePieceBetweenTwoCrossings) {
  const auto r = run_ok(crossed_line(), R"([{"edit": "trim", "entity": "l1", "at": [15, 0.5]}])");
  const auto& l1 = get<LineEntity>(r.entities, "l1");
  const auto& l6 = get<LineEntity>(r.entities, "l6");
  expect_near(l1.start, {0, 0});
  expect_near(l1.end, {10, 0});
  expect_near(l6.start, {20, 0});
  expect_near(l6.end, {30, 0});
  EXPECT_EQ(r.created, (std::vector<std::string>{"l6"}));
  // The old end's relation follows the piece that carries it; both pieces
  // stay horizontal; each new end is tied to the line that cuts it.
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l6.end", "l5.start"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Horizontal, {"l1"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Horizontal, {"l6"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l2"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l6.start", "l3"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.start", "origin"}));
  // d1 measured the whole 30 of l1. The pieces are 10 long each, so the length fits neither and is
  // dropped with a note rather than kept on one of them.
  EXPECT_TRUE(r.dimensions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"trim: removed d1"}));
}

TEST(Trim, EndPieces) {
  // Before the first crossing: the start goes, with its relations.
  auto r = run_ok(crossed_line(), R"([{"edit": "trim", "entity": "l1", "at": [4, 0]}])");
  // x = 4 lies before the crossing at 10, so 0 to 10 goes and 10 to 30 stays under the id l1.
  expect_near(get<LineEntity>(r.entities, "l1").start, {10, 0});
  EXPECT_FALSE(find_constraint(r.constraints, CK::Coincident, {"l1.start", "origin"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.start", "l2"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l5.start"}));
  // The order matters here: the dimension is reported first, and the constraint lost with the old
  // start follows in a note of its own.
  EXPECT_EQ(r.notes, (std::vector<std::string>{"trim: removed d1", "trim: removed k3"}));
  // After the last crossing: the end goes.
  r = run_ok(crossed_line(), R"([{"edit": "trim", "entity": "l1", "at": [29, 0]}])");
  expect_near(get<LineEntity>(r.entities, "l1").end, {20, 0});
  EXPECT_FALSE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l5.start"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l3"}));
  // Only one piece is left and it keeps the id l1, so nothing counts as created.
  EXPECT_TRUE(r.created.empty());
}

TEST(Trim, EntitiesThatCrossNothingAreDeleted) {
  // Touching at its ends only (t = 0 and t = 1) counts as crossing nothing.
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {0, 0}, {0, 5}), line("l3", {10, 0}, {10, 5}),
                   circle("c1", {50, 50}, 2)},
                  {constraint("k1", CK::Coincident, {"l1.end", "l3.start"})}};
  const auto r = run_ok(s, R"([{"edit": "trim", "entity": "l1", "at": [5, 0]},
                               {"edit": "trim", "entity": "c1", "at": [52, 50]}])");
  EXPECT_EQ(ids_of(r.entities), (std::vector<std::string>{"l2", "l3"}));
  // k1 named an end of l1 and goes with it. The notes below report only the two deletions, not
  // this constraint.
  EXPECT_TRUE(r.constraints.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"'l1' had no intersections and was deleted",
                                               "'c1' had no intersections and was deleted"}));
}

TEST(Trim, ClosedCurvesBecomeOpen) {
  // The chord y = 3 meets the circle of radius 5 at x = -4 and 4, since 25 - 9 = 16. l2 and l3
  // miss the circle and must not add cuts.
  const Sketch2 s{{circle("c1", {0, 0}, 5), line("l1", {-10, 3}, {10, 3}), line("l2", {20, 5}, {20, -5}),
                   line("l3", {-5, 10}, {5, 10})},
                  {constraint("k1", CK::Coincident, {"c1.center", "origin"})},
                  {dimension("d1", DimensionKind::Radius, {"c1"}, 5)}};
  // Picked above the chord: the arc below it stays.
  const auto r = run_ok(s, R"([{"edit": "trim", "entity": "c1", "at": [0, 5]}])");
  // The entity changes type from circle to arc but keeps its id, so references such as c1.center
  // still resolve.
  const auto& a = get<ArcEntity>(r.entities, "c1");
  expect_near(a.center, {0, 0});
  // Counter-clockwise from the left crossing, through the bottom.
  expect_near(a.start, {-4, 3});
  expect_near(a.end, {4, 3});
  const auto curve = entity_curve(SketchEntity(a));
  // Centre, start and end would be the same for the arc over the top, so a point halfway along
  // tells the two apart: its y is near -5 here and would be near 5 there.
  EXPECT_LT(curve_point_at(**curve, 0.5).y, -4.9);  // runs through the bottom
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"c1.center", "origin"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"c1.start", "l1"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"c1.end", "l1"}));
  // The arc still has radius 5, so the radius dimension survives, unlike a length on a trimmed
  // line.
  EXPECT_EQ(r.dimensions.size(), 1u);
  EXPECT_TRUE(r.notes.empty());

  // A single crossing is not enough, even one on the circle's seam, where
  // the crossing lies at both ends of its parameter range.
  const Sketch2 touch{{circle("c1", {0, 0}, 5), line("l1", {0, 0}, {0, 10})}};
  EXPECT_EQ(run_error(touch, R"([{"edit": "trim", "entity": "c1", "at": [0, -5]}])"),
            "edits[0]: 'c1' is closed: trimming needs two intersections");
  // The line meets the circle only at (5, 0). Counting that point once for each end of the
  // parameter range would give two crossings and let the trim through.
  const Sketch2 seam{{circle("c1", {0, 0}, 5), line("l1", {0, 0}, {10, 0})}};
  EXPECT_EQ(run_error(seam, R"([{"edit": "trim", "entity": "c1", "at": [0, -5]}])"),
            "edits[0]: 'c1' is closed: trimming needs two intersections");
}

// The spline is cut at x = 15 and loses its end side, the conic is cut at x = 10 and loses its
// start side.
TEST(Trim, SplinesLoseTheirPointRelationsAndConicsStayConics) {
  SplineEntity s1;
  s1.id = "s1";
  s1.points = {{0, 0}, {10, 5}, {20, -5}, {30, 0}};
  const Sketch2 s{{s1, line("l1", {15, -10}, {15, 10}),
                   ConicEntity{"cn1", {0, 20}, {20, 20}, {10, 30}, 0.7}, line("l2", {10, 15}, {10, 30})},
                  {constraint("k1", CK::Fix, {"s1.p1"}), constraint("k2", CK::Coincident, {"s1.start", "origin"}),
                   constraint("k3", CK::Fix, {"s1.p0"})},
                  {dimension("d1", DimensionKind::Distance, {"s1.p1", "origin"}, 3)}};
  const auto r = run_ok(s, R"([{"edit": "trim", "entity": "s1", "at": [28, 0]},
                               {"edit": "trim", "entity": "cn1", "at": [2, 21]}])");
  const auto& spline = get<SplineEntity>(r.entities, "s1");
  // The trimmed spline is held by control points, so p0 and p1 no longer name the points the
  // relations were made for. Even k3 on p0 goes, while k2, which names the same place as s1.start,
  // stays.
  EXPECT_EQ(spline.kind, SplineKind::Control);
  // k4 and k5 are the new ties of the two cut ends, one from each trim.
  EXPECT_EQ(constraint_ids(r.constraints), (std::vector<std::string>{"k2", "k4", "k5"}));
  EXPECT_TRUE(r.dimensions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"trim: removed k1, k3, d1"}));
  const auto& conic = get<ConicEntity>(r.entities, "cn1");
  expect_near(conic.end, {20, 20});
  EXPECT_GT(conic.rho, 0.0);
  EXPECT_LT(conic.rho, 1.0);
  // A piece of a conic has its own rho, so carrying over 0.7 would change the shape. Cut at its
  // top (10, 27), this one gets about 0.56.
  EXPECT_GT(std::fabs(conic.rho - 0.7), 1e-3);
  // The trimmed conic lies on the old one.
  const auto old_curve = entity_curve(s.entities[2]);
  const auto new_curve = entity_curve(SketchEntity(conic));
  // Distance to the old curve is compared, not points at equal t, because the two curves run
  // through their parameters differently.
  for (double t : {0.0, 0.3, 0.7, 1.0})
    EXPECT_LT(curve_closest_param(**old_curve, curve_point_at(**new_curve, t)).distance, 1e-9);
}

TEST(Extend, LinesReachTheNextEntityAndArcsFollowTheirCircle) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), circle("c1", {20, 0}, 5)},
                  {constraint("k1", CK::Fix, {"l1.end"})},
                  {dimension("d1", DimensionKind::Length, {"l1"}, 10)}};
  auto r = run_ok(s, R"([{"edit": "extend", "entity": "l1", "at": [9, 0]}])");
  // The circle is crossed at x = 15 and x = 25; the nearer one beyond the end is taken. Moving the
  // end makes both the Fix on it and the length of 10 untrue, hence the two notes.
  expect_near(get<LineEntity>(r.entities, "l1").end, {15, 0});
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "c1"}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{"extend: removed k1", "extend: removed d1"}));
  // Again from the same end: the touching point is passed.
  r = run_ok(s, R"([{"edit": "extend", "entity": "l1", "at": [9, 0]},
                    {"edit": "extend", "entity": "l1", "at": [9, 0]}])");
  // After the first edit the line ends at 15, on the circle. Accepting that point again would
  // leave the line stuck there, so the second edit goes on to 25.
  expect_near(get<LineEntity>(r.entities, "l1").end, {25, 0});
  // From the start: nothing lies that way.
  EXPECT_EQ(run_error(s, R"([{"edit": "extend", "entity": "l1", "at": [1, 0]}])"),
            "edits[0]: 'l1' does not reach any other entity when extended");

  // A quarter arc from (5, 0) to (0, 5) about the origin; lines across its
  // circle at x = -3 (counter-clockwise from the end) and y = -3 (clockwise
  // from the start).
  const Sketch2 a{{arc("a1", {0, 0}, {5, 0}, {0, 5}), line("l1", {-3, 0}, {-3, 10}), line("l2", {0, -3}, {10, -3})}};
  // Both picks lie off the arc, at distance 6 from the centre, and choose the nearer end. The
  // results (-3, 4) and (4, -3) are both 5 from the centre, so the radius is unchanged.
  r = run_ok(a, R"([{"edit": "extend", "entity": "a1", "at": [0, 6]},
                    {"edit": "extend", "entity": "a1", "at": [6, 0]}])");
  const auto& arc1 = get<ArcEntity>(r.entities, "a1");
  expect_near(arc1.end, {-3, 4});
  expect_near(arc1.start, {4, -3});
  expect_near(arc1.center, {0, 0});
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"a1.end", "l1"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"a1.start", "l2"}));

  SplineEntity s1;
  s1.id = "s1";
  s1.points = {{0, 0}, {1, 1}, {2, 0}};
  EXPECT_EQ(run_error(Sketch2{{s1}}, R"([{"edit": "extend", "entity": "s1", "at": [2, 0]}])"),
            "edits[0]: only lines and arcs can be extended ('s1' is a spline)");
  // The line sits inside a circle it could otherwise reach, so the error must come from its
  // missing direction and not from a search that found nothing.
  EXPECT_EQ(run_error(Sketch2{{line("l1", {1, 1}, {1, 1}), circle("c1", {0, 0}, 9)}},
                      R"([{"edit": "extend", "entity": "l1", "at": [2, 0]}])"),
            "edits[0]: zero-length line");
  EXPECT_EQ(run_error(Sketch2{{point("p1", {0, 0})}}, R"([{"edit": "extend", "entity": "p1", "at": [2, 0]}])"),
            "edits[0]: 'p1' is a point; pick a curve");
  EXPECT_EQ(run_error(Sketch2{}, R"([{"edit": "extend", "entity": "p1", "at": [2, 0]}])"),
            "edits[0]: unknown sketch entity 'p1'");
}

TEST(Split, DividesOpenEntitiesInTwo) {
  // d2 measures l2, which the split does not touch, so the notes must name d1 alone.
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 5}), circle("c1", {0, 20}, 3)},
                  {constraint("k1", CK::Horizontal, {"l1"}), constraint("k2", CK::Coincident, {"l1.end", "l2.start"})},
                  {dimension("d1", DimensionKind::Length, {"l1"}, 10), dimension("d2", DimensionKind::Length, {"l2"}, 5)}};
  const auto r = run_ok(s, R"([{"edit": "split", "entity": "l1", "at": [5, 1]}])");
  // The pick's foot is found to about 1e-8.
  expect_near(get<LineEntity>(r.entities, "l1").end, {5, 0}, 1e-6);
  const auto& l3 = get<LineEntity>(r.entities, "l3");
  expect_near(l3.start, {5, 0}, 1e-6);
  expect_near(l3.end, {10, 0});
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l3.end", "l2.start"}));
  // No other entity cuts the line here, so the two pieces are tied to each other instead of to a
  // cutting line.
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l3.start"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Horizontal, {"l1"}));
  EXPECT_FALSE(find_constraint(r.constraints, CK::Horizontal, {"l3"}));  // unlike a middle trim
  EXPECT_EQ(r.notes, (std::vector<std::string>{"split: removed d1"}));

  // The pick is 0.000005 from the start, not exactly on it, so the end check has to work with a
  // tolerance.
  EXPECT_EQ(run_error(s, R"([{"edit": "split", "entity": "l1", "at": [0.000005, 0]}])"),
            "edits[0]: the split point is at an end");
  // The pick lies beyond the start, and the nearest point of the line is the start itself, so this
  // also counts as an end.
  EXPECT_EQ(run_error(s, R"([{"edit": "split", "entity": "l1", "at": [-4, 0]}])"),
            "edits[0]: the split point is at an end");
  EXPECT_EQ(run_error(s, R"([{"edit": "split", "entity": "c1", "at": [3, 20]}])"),
            "edits[0]: 'c1' is closed: trim it, or split it at two points with two splits after a trim");
}

}  // namespace
}  // namespace lv::part
