/*
 * Explodes slots and text into plain curves, switches construction flags, deletes entities and
 * adds projected placeholder points, then checks what remains of the sketch. Most checks go
 * through run_ok or run_error with a JSON edit list, which yields the finished result or a message
 * prefixed with the index of the failing edit. The rest call an edit function on an EditContext
 * built by make_edit_context, so that the state left behind by a failed call can be read.
 * Relations that refer to an exploded or deleted entity have to disappear with it.
 */
#include "core/part/sketch/edit/structure_edits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;

// The parts form a counter-clockwise loop: l2 along the bottom, a1 round the far end, l3 back
// along the top and a2 round the start.
TEST(Explode, SlotsBecomeTiedLinesAndArcs) {
  const Sketch2 s{{SlotEntity{"sl1", {0, 0}, {10, 0}, 4, true}, line("l1", {0, 0}, {0, 1})},
                  {constraint("k1", CK::Horizontal, {"sl1"})},
                  {dimension("d1", DimensionKind::Width, {"sl1"}, 4)}};
  const auto r = run_ok(s, R"([{"edit": "explode", "entity": "sl1"}])");
  // The slot is gone and its parts are appended after l1. Each kind is numbered on its own, so the
  // lines go on at l2 while the arcs start at a1.
  EXPECT_EQ(ids_of(r.entities), (std::vector<std::string>{"l1", "l2", "a1", "l3", "a2"}));
  EXPECT_EQ(r.created, (std::vector<std::string>{"l2", "a1", "l3", "a2"}));
  for (const auto& id : r.created) EXPECT_TRUE(entity_is_construction(*find(r.entities, id))) << id;
  // Width 4 puts the sides half of that, 2, to either side of the slot's axis: y = -2 and y = 2.
  expect_near(get<LineEntity>(r.entities, "l2").start, {0, -2});
  expect_near(get<LineEntity>(r.entities, "l3").start, {10, 2});
  expect_near(get<ArcEntity>(r.entities, "a1").center, {10, 0});
  // Each of the four joints gives a coincidence followed by a tangency, and the last pair closes
  // the loop. Numbering starts at k2 although k1 does not survive.
  const std::vector<SketchConstraint> expected = {
      constraint("k2", CK::Coincident, {"l2.end", "a1.start"}), constraint("k3", CK::Tangent, {"l2", "a1"}),
      constraint("k4", CK::Coincident, {"a1.end", "l3.start"}), constraint("k5", CK::Tangent, {"a1", "l3"}),
      constraint("k6", CK::Coincident, {"l3.end", "a2.start"}), constraint("k7", CK::Tangent, {"l3", "a2"}),
      constraint("k8", CK::Coincident, {"a2.end", "l2.start"}), constraint("k9", CK::Tangent, {"a2", "l2"}),
  };
  EXPECT_EQ(r.constraints, expected);
  // The width dimension goes with the slot, and no note reports the loss.
  EXPECT_TRUE(r.dimensions.empty());
  EXPECT_TRUE(r.notes.empty());

  // An arc slot gives four arcs; a slot of no length a single circle with
  // nothing to tie.
  const Sketch2 more{{ArcSlotEntity{"as1", {0, 0}, {10, 0}, {0, 10}, 2}, SlotEntity{"sl1", {5, 5}, {5, 5}, 2}}};
  const auto m = run_ok(more, R"([{"edit": "explode", "entity": "as1"}, {"edit": "explode", "entity": "sl1"}])");
  EXPECT_EQ(ids_of(m.entities), (std::vector<std::string>{"a1", "a2", "a3", "a4", "c1"}));
  // The radius is half the slot's width of 2.
  EXPECT_EQ(get<CircleEntity>(m.entities, "c1").radius, 1.0);
  // All eight come from the arc slot: four joints with two relations each.
  EXPECT_EQ(m.constraints.size(), 8u);
}

TEST(Explode, TextsBecomeSplinesAndOtherKindsAreRefused) {
  TextEntity t;
  t.id = "t1";
  t.text = "Hi";
  t.height = 5;
  // k1 refers to a point of the text, not to the text itself, and must still go when the text
  // does.
  const Sketch2 s{{t, circle("c1", {0, 0}, 1)}, {constraint("k1", CK::Fix, {"t1.at"})}};
  const auto r = run_ok(s, R"([{"edit": "explode", "entity": "t1"}])");
  ASSERT_GE(r.entities.size(), 3u);  // H and i: at least one contour each
  for (const auto& id : r.created) {
    const auto& spline = get<SplineEntity>(r.entities, id);
    EXPECT_EQ(spline.kind, SplineKind::Control);
    EXPECT_FALSE(spline.closed);
  }
  EXPECT_TRUE(r.constraints.empty());
  EXPECT_EQ(run_error(s, R"([{"edit": "explode", "entity": "c1"}])"),
            "edits[0]: only slots and text can be exploded ('c1' is a circle)");
  // Unlike zero length, zero width leaves no outline to build, so it is refused.
  EXPECT_EQ(run_error(Sketch2{{SlotEntity{"sl1", {0, 0}, {1, 0}, 0}}}, R"([{"edit": "explode", "entity": "sl1"}])"),
            "edits[0]: slot 'sl1': width must be > 0");
}

TEST(StructureEdits, ConstructionDeleteAndTheirPartialSteps) {
  // l1 starts as construction geometry and l2 does not, so both switches below change something.
  auto ctx = make_edit_context({line("l1", {0, 0}, {1, 0}, true), line("l2", {0, 0}, {0, 1})},
                               {constraint("k1", CK::Perpendicular, {"l1", "l2"})}, {});
  ASSERT_TRUE(construction_edit(ctx, {{"l1"}, false}).has_value());
  EXPECT_FALSE(entity_is_construction(ctx.entities[0]));
  // The first is switched before the unknown second fails.
  EXPECT_EQ(construction_edit(ctx, {{"l2", "l9"}, true}).error(), "unknown sketch entity 'l9'");
  EXPECT_TRUE(entity_is_construction(ctx.entities[1]));
  // Delete checks every id before it removes anything.
  EXPECT_EQ(delete_edit(ctx, {{"l1", "l9"}}).error(), "unknown sketch entity 'l9'");
  // The valid l1 is still there, unlike the partial result of the construction edit above.
  EXPECT_EQ(ctx.entities.size(), 2u);
  // An empty list succeeds and removes nothing.
  ASSERT_TRUE(delete_edit(ctx, {{}}).has_value());
  ASSERT_TRUE(delete_edit(ctx, {{"l1"}}).has_value());
  EXPECT_EQ(ids_of(ctx.entities), (std::vector<std::string>{"l2"}));
  // k1 also refers to l2, which stays; losing one of its two lines is enough to remove it.
  EXPECT_TRUE(ctx.constraints.empty());
  EXPECT_TRUE(ctx.notes.empty());
}

TEST(StructureEdits, ProjectAddsPlaceholderPoints) {
  const Sketch2 s{{point("p1", {0, 0}), point("p2", {1, 1})}};
  const auto r = run_ok(s, R"([{"edit": "project", "edges": [[1, 2, 3], [4, 5, 6]], "body": "b1",
                                "construction": true}])");
  EXPECT_EQ(r.created, (std::vector<std::string>{"p3", "p4"}));
  const auto& p4 = get<PointEntity>(r.entities, "p4");
  // The placeholder sits at the sketch origin. The model point and the body are stored in
  // projected and are not converted to sketch coordinates by this edit.
  EXPECT_EQ(p4.at, (Vec2{0, 0}));
  EXPECT_TRUE(p4.construction);
  EXPECT_EQ(p4.projected, (ProjectedRef{Vec3{4, 5, 6}, std::string("b1")}));
  EXPECT_EQ(run_error(s, R"([{"edit": "project", "edges": []}])"), "edits[0]: give at least one edge point");

  auto ctx = make_edit_context(s.entities, {}, {});
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(project_edit(ctx, {{Vec3{1, 2, 3}, Vec3{inf, 0, 0}}}).error(), "edge points must be finite");
  // Points are checked one at a time, so p3 from the first, finite edge point stays in the context
  // after the second fails.
  EXPECT_EQ(ids_of(ctx.entities), (std::vector<std::string>{"p1", "p2", "p3"}));
}

}  // namespace
}  // namespace lv::part
