/*
 * Tests the context that sketch edits work on, at two levels. The EditList tests run whole JSON
 * lists through run_ok or run_error and look at the entities, relations, created ids and notes
 * that come out, including the clean-up after the last edit. The EditContext tests build a context
 * with context_of and call its helpers directly: fresh ids, curve picking, end points, entity
 * changes and relation changes. Ids and the order of notes are part of what is expected, so the
 * order of calls within a test matters.
 */
#include "core/part/sketch/edit/edit_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using namespace edit_test;

// Lets a test give only the entities it needs and leave the relations empty.
SketchEditContext context_of(std::vector<SketchEntity> entities, std::vector<SketchConstraint> constraints = {},
                             std::vector<SketchDimension> dimensions = {}) {
  return make_edit_context(entities, constraints, dimensions);
}

TEST(EditList, AFailingEditRefusesTheWholeListAndLeavesTheInput) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 10})},
                  {constraint("k1", ConstraintKind::Coincident, {"l1.end", "l2.start"})},
                  {dimension("d1", DimensionKind::Length, {"l1"}, 10)}};
  const Sketch2 copy = s;
  // The first two edits can be carried out and the third cannot, as l1 is a line. The message
  // carries the index of the failing edit, and the comparisons below show that the move and the
  // deletion did not reach the input.
  EXPECT_EQ(run_error(s, R"([{"edit": "move", "entities": ["l1"], "by": [1, 0]},
                             {"edit": "delete", "entities": ["l2"]},
                             {"edit": "explode", "entity": "l1"}])"),
            "edits[2]: only slots and text can be exploded ('l1' is a line)");
  EXPECT_EQ(s.entities, copy.entities);
  EXPECT_EQ(s.constraints, copy.constraints);
  EXPECT_EQ(s.dimensions, copy.dimensions);
  EXPECT_EQ(run_error(s, R"([{"edit": "delete", "entities": ["l9"]}])"), "edits[0]: unknown sketch entity 'l9'");
}

TEST(EditList, CleanUpRemovesRelationsThatNoLongerApply) {
  SplineEntity spline;
  spline.id = "s1";
  // Four points, numbered from 0, so p3 is the last valid one. Only the start tangent is set,
  // which decides between k11 and k12 below.
  spline.points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  spline.start_tangent = Vec2{1, 0};
  const Sketch2 s{
      {line("l1", {0, 0}, {10, 0}), arc("a1", {0, 0}, {1, 0}, {0, 1}), spline, point("p1", {5, 5})},
      {
          constraint("k1", ConstraintKind::Coincident, {"l9.start", "l1.start"}),
          constraint("k2", ConstraintKind::Fix, {"origin"}),
          constraint("k3", ConstraintKind::Coincident, {"x_axis", "y_axis"}),
          constraint("k4", ConstraintKind::Coincident, {"l1.center", "origin"}),
          constraint("k5", ConstraintKind::Coincident, {"a1.center", "origin"}),
          constraint("k6", ConstraintKind::Fix, {"s1.p3"}),
          constraint("k7", ConstraintKind::Fix, {"s1.p+3"}),
          constraint("k8", ConstraintKind::Fix, {"s1.p4"}),
          constraint("k9", ConstraintKind::Fix, {"s1.p"}),
          constraint("k10", ConstraintKind::Fix, {"s1.p-1"}),
          constraint("k11", ConstraintKind::Fix, {"s1.startTangent"}),
          constraint("k12", ConstraintKind::Fix, {"s1.endTangent"}),
          constraint("k13", ConstraintKind::Fix, {"p1.x"}),
          constraint("k14", ConstraintKind::Fix, {"p1"}),
          constraint("k15", ConstraintKind::Fix, {"a1.start.x"}),
          constraint("k16", ConstraintKind::Horizontal, {}),
      },
      {dimension("d1", DimensionKind::Length, {"l1"}, 10)}};
  // An empty list still runs the clean-up, so all removals here come from that step alone.
  const auto r = run_ok(s, "[]");
  // A relation stays if all its refs can be resolved: origin and the axes are always known, "p+3"
  // reads as 3, and k16 has no refs that could fail. The others name a missing entity (k1), a part
  // the entity lacks (k4, k12, k13), a spline point out of range or without a valid number (k8,
  // k9, k10) or one part too many (k15).
  EXPECT_EQ(constraint_ids(r.constraints),
            (std::vector<std::string>{"k2", "k3", "k5", "k6", "k7", "k11", "k14", "k16"}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "removed relations that no longer apply: k1, k4, k8, k9, k10, k12, k13, k15"}));
  // l1 is still there, so its length dimension is kept.
  EXPECT_EQ(r.dimensions.size(), 1u);
}

TEST(EditList, NotesDescribeUnnamedRelations) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {0, 5}, {10, 5})},
                  {constraint("", ConstraintKind::Horizontal, {"l1"}), constraint("k2", ConstraintKind::Vertical, {"l2"})},
                  {dimension("d2", DimensionKind::Length, {"l1"}, 10), dimension("", DimensionKind::Length, {"l2"}, 5),
                   dimension("", DimensionKind::Distance, {"l1.start", "l9.end"}, 5)}};
  // Delete drops the relations on l2 without a note; the one naming the
  // missing l9 is left to the clean-up.
  const auto r = run_ok(s, R"([{"edit": "delete", "entities": ["l2"]}])");
  // Just the distance to l9.end is reported. k2 and the unnamed length went with l2 during the
  // deletion, which writes nothing.
  EXPECT_EQ(r.notes, (std::vector<std::string>{"removed relations that no longer apply: a dimension"}));
  // The relation left is the horizontal one on l1; the helper shows its empty id as "-".
  EXPECT_EQ(constraint_ids(r.constraints), (std::vector<std::string>{"-"}));
  const Sketch2 dangling{{line("l1", {0, 0}, {10, 0})},
                         {constraint("", ConstraintKind::Coincident, {"l1.start", "l7.end"})},
                         {dimension("d2", DimensionKind::Length, {"l7"}, 10),
                          dimension("", DimensionKind::Length, {"l8"}, 5)}};
  // Constraints are listed before dimensions. One with an id appears under that id, one without as
  // "a relation" or "a dimension".
  EXPECT_EQ(run_ok(dangling, "[]").notes,
            (std::vector<std::string>{"removed relations that no longer apply: a relation, d2, a dimension"}));
}

TEST(EditList, CreatedListsOnlyEntitiesThatSurvive) {
  const Sketch2 s{{line("l1", {0, 0}, {10, 0})}};
  // The copies become l2 and l3. l2 is deleted again, and moving l3 without copy creates nothing,
  // so l3 alone is left as created.
  const auto r = run_ok(s, R"([{"edit": "move", "entities": ["l1"], "by": [0, 5], "copy": true},
                               {"edit": "move", "entities": ["l1"], "by": [0, 5], "copy": true},
                               {"edit": "delete", "entities": ["l2"]},
                               {"edit": "move", "entities": ["l3"], "by": [1, 0]}])");
  EXPECT_EQ(r.created, (std::vector<std::string>{"l3"}));
  EXPECT_EQ(ids_of(r.entities), (std::vector<std::string>{"l1", "l3"}));
  // Ids are never handed out twice, even after a deletion.
  const auto again = run_ok(s, R"([{"edit": "move", "entities": ["l1"], "by": [0, 5], "copy": true},
                                   {"edit": "delete", "entities": ["l2"]},
                                   {"edit": "move", "entities": ["l1"], "by": [0, 5], "copy": true}])");
  // The second copy is l3 although l2 was free again by then.
  EXPECT_EQ(again.created, (std::vector<std::string>{"l3"}));
}

TEST(EditContext, ExtentAndTolerance) {
  // The line spans only 0.5, so the extent is held at its lower limit of 1 and the tolerance at a
  // millionth of that.
  const auto small = context_of({line("l1", {0, 0}, {0.3, 0.4})});
  EXPECT_EQ(small.extent, 1.0);
  EXPECT_EQ(small.tolerance, 1e-6);
  // A circle of radius 0 adds just its centre, so the extent is the diagonal of a 60 by 80 box,
  // which is 100.
  const auto wide = context_of({point("p1", {0, 0}), circle("c1", {60, 80}, 0)});
  EXPECT_DOUBLE_EQ(wide.extent, 100.0);
  const auto big = context_of({line("l1", {0, 0}, {120, 160})});
  EXPECT_DOUBLE_EQ(big.extent, 200.0);
  // A millionth of the extent: 200 * 1e-6.
  EXPECT_DOUBLE_EQ(big.tolerance, 2e-4);
  // With no entities there is no box to measure, and the lower limit applies again.
  EXPECT_EQ(context_of({}).extent, 1.0);
}

TEST(EditContext, FreshIdsFollowTheLargestNumberOfTheirPrefix) {
  struct Case {
    std::vector<std::string> used;
    std::string prefix;
    std::vector<std::string> next;
  };
  // An id counts for a prefix only if all the rest is a number: "l7a" is passed over, so l3
  // follows l2, and "as3" counts for "as" but not for "a". A plus sign and leading zeros are
  // accepted, a minus sign is not.
  const Case cases[] = {
      {{"l1", "l2", "l7a"}, "l", {"l3", "l4"}},
      {{"sl1"}, "s", {"s1"}},  // the rest "l1" is no number
      {{"a1", "a2", "as3"}, "a", {"a3"}},
      {{"a1", "a2", "as3"}, "as", {"as4"}},
      {{"k+5"}, "k", {"k6"}},
      {{"k-5", "k+", "k"}, "k", {"k1"}},
      {{"k007"}, "k", {"k8"}},
      {{"d99999999999999999999"}, "d", {"d1"}},  // beyond 64 bits: does not count
      {{"l18446744073709551614"}, "l", {"l18446744073709551615", "l18446744073709551616"}},
      // Past 64 bits the numbers go on, stepping over ids already in use.
      {{"l18446744073709551615", "l18446744073709551616", "l18446744073709551618"},
       "l",
       {"l18446744073709551617", "l18446744073709551619"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used.front() + " / " + c.prefix);
    std::vector<SketchEntity> entities;
    for (const auto& id : c.used) entities.push_back(point(id, {0, 0}));
    auto ctx = context_of(entities);
    // The ids are only asked for, not added to the sketch. The second call must still give a new
    // one, so the context itself remembers what it has handed out.
    for (const auto& expected : c.next) EXPECT_EQ(fresh_id(ctx, c.prefix), expected);
  }
  // Relation ids count too, and the prefixes of each kind.
  auto ctx = context_of({arc("a1", {0, 0}, {1, 0}, {0, 1})}, {constraint("k4", ConstraintKind::Fix, {"a1"})},
                        {dimension("d9", DimensionKind::Radius, {"a1"}, 1)});
  EXPECT_EQ(fresh_id(ctx, "k"), "k5");
  EXPECT_EQ(fresh_id(ctx, "d"), "d10");
  // add_entity picks the prefix from the entity's type and returns the new id. The arc becomes a2
  // because a1 exists; as1, added just before, does not count for its prefix.
  EXPECT_EQ(add_entity(ctx, EllipticalArcEntity{}), "ea1");
  EXPECT_EQ(add_entity(ctx, ConicEntity{}), "cn1");
  EXPECT_EQ(add_entity(ctx, ArcSlotEntity{}), "as1");
  EXPECT_EQ(add_entity(ctx, ArcEntity{}), "a2");
  // Listed in the order in which they were added.
  EXPECT_EQ(ctx.created, (std::vector<std::string>{"ea1", "cn1", "as1", "a2"}));
}

TEST(EditContext, PickCurveRefusals) {
  LineEntity projected{"l2", {0, 0}, {1, 0}};
  // Having a projected reference is enough to lock the line; its own coordinates are valid.
  projected.projected = ProjectedRef{{0, 0, 0}, std::nullopt};
  TextEntity text;
  text.id = "t1";
  text.text = "A";
  text.height = 5;
  // The negative minor radius gets into the context without complaint and is reported only when
  // the curve is picked.
  const auto ctx = context_of({point("p1", {0, 0}), projected, text, SlotEntity{"sl1", {0, 0}, {5, 0}, 1},
                               EllipseEntity{"e1", {0, 0}, {4, 0}, -1}, line("l1", {0, 0}, {3, 4})});
  struct Case {
    const char* id;
    const char* message;
  };
  const Case cases[] = {
      {"p1", "'p1' is a point; pick a curve"},
      {"l2", "'l2' is projected from the model and cannot be edited"},
      {"t1", "'t1' is a text; explode it first"},
      {"sl1", "'sl1' is a slot; explode it first"},
      {"e1", "ellipse minor radius must be > 0 (got -1)"},
      {"x", "unknown sketch entity 'x'"},
  };
  for (const auto& c : cases) {
    const auto r = pick_curve(ctx, c.id);
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), c.message);
  }
  ASSERT_TRUE(pick_curve(ctx, "l1").has_value());
  EXPECT_EQ(entity_kind_name(ctx, "sl1"), "slot");
  // An unknown id gives an empty name, not an error.
  EXPECT_EQ(entity_kind_name(ctx, "nothing"), "");
}

TEST(EditContext, EndsAndNearerEnd) {
  const auto l = line("l1", {0, 0}, {10, 0});
  // The point lies off the line at x = 5, equally far from both ends. A shift of 0.0001 is enough
  // to tip the choice.
  EXPECT_EQ(nearer_end(l, {5, 3}), "start");  // midway: ties go to the start
  EXPECT_EQ(nearer_end(l, {5.0001, 3}), "end");
  const auto c = circle("c1", {0, 0}, 2);
  // A closed circle starts and ends at the same place, at angle 0, which is (2, 0) here.
  const auto [cs, ce] = entity_end_points(c);
  expect_near(cs, {2, 0});
  expect_near(ce, {2, 0});
  const auto [ps, pe] = entity_end_points(point("p1", {1, 1}));
  // A point has no ends and answers with NaN. Comparisons with NaN are false, so callers of
  // entity_end_points must expect it; nearer_end still settles on "start".
  EXPECT_TRUE(std::isnan(ps.x) && std::isnan(pe.y));
  EXPECT_EQ(nearer_end(point("p1", {1, 1}), {0, 0}), "start");
  // An arc answers with its stored points, even off its circle.
  const auto [as, ae] = entity_end_points(arc("a1", {0, 0}, {1, 0}, {0, 7}));
  EXPECT_EQ(as, (Vec2{1, 0}));
  // 7 from the centre while the start is 1 away, so a value projected onto the circle would show
  // up as a difference.
  EXPECT_EQ(ae, (Vec2{0, 7}));
}

TEST(EditContext, EntityChanges) {
  // Two entities share the id l1 on purpose, to pin down which of them each operation reaches.
  auto ctx = context_of({line("l1", {0, 0}, {10, 0}, true), circle("c1", {0, 0}, 1), line("l1", {5, 5}, {6, 6})});
  // Lookups take the first of two entities with one id.
  EXPECT_EQ(*ctx.index_of("l1"), 0u);
  // The replacement takes over the id and the construction flag of the entity it stands in for;
  // its own id "zz" is dropped.
  ASSERT_TRUE(replace_entity(ctx, "l1", arc("zz", {0, 0}, {1, 0}, {0, 1})).has_value());
  const auto& replaced = std::get<ArcEntity>(ctx.entities[0]);
  EXPECT_EQ(replaced.id, "l1");
  EXPECT_TRUE(replaced.construction);
  EXPECT_EQ(move_entity_end(ctx, "c1", "end", {1, 1}).error(), "'c1' is not a line or arc");
  ASSERT_TRUE(move_entity_end(ctx, "l1", "start", {3, 3}).has_value());
  // Only the start point is changed; the arc is not refitted to pass through it.
  EXPECT_EQ(std::get<ArcEntity>(ctx.entities[0]).start, (Vec2{3, 3}));
  EXPECT_EQ(replace_entity(ctx, "q", point("", {})).error(), "unknown sketch entity 'q'");
  delete_entities(ctx, {"l1"});
  // Deleting removes both entities called l1, although lookups found only the first.
  EXPECT_EQ(ids_of(ctx.entities), (std::vector<std::string>{"c1"}));
  // c1 was at position 1 and has moved to 0, so the index must follow the deletion.
  EXPECT_EQ(*ctx.index_of("c1"), 0u);
  EXPECT_FALSE(ctx.index_of("l1"));
}

TEST(EditContext, RelationOperations) {
  // l10 is there because its id begins with "l1", which separates matching by prefix from matching
  // by whole id.
  auto ctx = context_of(
      {line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 10}), line("l10", {0, 5}, {5, 5}), point("p1", {0, 0}),
       SplineEntity{"s1", {{0, 0}, {1, 1}}}, circle("c1", {0, 0}, 1)},
      {constraint("k1", ConstraintKind::Coincident, {"l1.end", "l2.start"}),
       constraint("k2", ConstraintKind::Horizontal, {"l1"}), constraint("", ConstraintKind::Fix, {"l1.end"}),
       constraint("k4", ConstraintKind::Horizontal, {"l10"}), constraint("k5", ConstraintKind::Vertical, {"l10"}),
       constraint("k6", ConstraintKind::Horizontal, {"l10", "l1"})},
      {dimension("d1", DimensionKind::Distance, {"l1.start", "l2.end"}, 5),
       dimension("d2", DimensionKind::Length, {"l10"}, 5), dimension("d3", DimensionKind::Length, {"l1.start", "l1.end"}, 5)});

  // One kind each from k4 and k5. k6, which names l10 together with l1, adds no second Horizontal.
  EXPECT_EQ(axis_relation_kinds(ctx, "l10"), (std::vector<ConstraintKind>{ConstraintKind::Horizontal, ConstraintKind::Vertical}));
  // The prefix is compared as plain text, so l10 is included. Refs come in constraint order with
  // repeats, and those of the dimensions are left out.
  EXPECT_EQ(refs_with_prefix(ctx, "l1"), (std::vector<std::string>{"l1.end", "l1", "l1.end", "l10", "l10", "l10", "l1"}));

  add_point_on_curve(ctx, "p1", "at", "p1");  // a point is no curve: nothing
  add_point_on_curve(ctx, "p1", "at", "s1");  // nor a spline
  add_point_on_curve(ctx, "p1", "at", "zz");  // nor an unknown id
  add_point_on_curve(ctx, "l10", "end", "c1");
  // Six constraints to begin with, and only the last of the four calls added one.
  ASSERT_EQ(ctx.constraints.size(), 7u);
  EXPECT_EQ(ctx.constraints.back(), constraint("k7", ConstraintKind::Coincident, {"l10.end", "c1"}));

  remove_length_dimensions(ctx, "l1", "trim");
  // d3 goes because its two refs are the two ends of l1. d1 runs on to l2, and d2 belongs to l10.
  EXPECT_EQ(ctx.notes, (std::vector<std::string>{"trim: removed d3"}));
  // The unnamed fix goes without a trace; k1 is named.
  remove_relations_naming(ctx, {"l1.end"}, "fillet");
  // The ref must match in full: k2 and k6 name l1 itself and stay.
  EXPECT_EQ(ctx.notes.back(), "fillet: removed k1");
  remove_relations_naming(ctx, {"l1.end"}, "fillet");
  // Nothing names l1.end any more, so the second call finds nothing and writes no note.
  EXPECT_EQ(ctx.notes.size(), 2u);

  // The new name need not exist in the sketch; no entity is called l20 here.
  rename_ref(ctx, "l2.end", "l20.end");
  EXPECT_EQ(ctx.dimensions.front().refs, (std::vector<std::string>{"l1.start", "l20.end"}));

  delete_entities(ctx, {"l1"});
  // Deleting l1 takes k2 and k6 with it, the latter although it also names l10. One missing entity
  // is enough to drop a relation.
  EXPECT_EQ(constraint_ids(ctx.constraints), (std::vector<std::string>{"k4", "k5", "k7"}));
  ASSERT_EQ(ctx.dimensions.size(), 1u);
  // d1 started at l1.start and is gone as well, which leaves the length of l10.
  EXPECT_EQ(ctx.dimensions.front().id, "d2");
  EXPECT_EQ(ctx.notes.size(), 2u);  // deletion writes no note
}

}  // namespace
}  // namespace lv::part
