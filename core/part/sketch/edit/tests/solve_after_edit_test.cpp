// Edited sketches handed to the constraint solver: the relations an edit
// writes must leave the degrees of freedom a user expects.

#include <gtest/gtest.h>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;
using solver::SolveStatus;

// A 20 x 10 rectangle with its first corner on the origin and lengths on l3
// and l4: fully constrained.
Sketch2 rectangle() {
  return {{line("l1", {0, 0}, {20, 0}), line("l2", {20, 0}, {20, 10}), line("l3", {20, 10}, {0, 10}),
           line("l4", {0, 10}, {0, 0})},
          {constraint("k1", CK::Coincident, {"l1.end", "l2.start"}), constraint("k2", CK::Coincident, {"l2.end", "l3.start"}),
           constraint("k3", CK::Coincident, {"l3.end", "l4.start"}), constraint("k4", CK::Coincident, {"l4.end", "l1.start"}),
           constraint("k5", CK::Horizontal, {"l1"}), constraint("k6", CK::Horizontal, {"l3"}),
           constraint("k7", CK::Vertical, {"l2"}), constraint("k8", CK::Vertical, {"l4"}),
           constraint("k9", CK::Coincident, {"l1.start", "origin"})},
          {dimension("d1", DimensionKind::Length, {"l3"}, 20), dimension("d2", DimensionKind::Length, {"l4"}, 10)}};
}

solver::SketchSolveReport solve(const std::vector<SketchEntity>& e, const std::vector<SketchConstraint>& c,
                                const std::vector<SketchDimension>& d) {
  const auto r = solver::solve_sketch_in_solver(e, c, d, ParameterScope{});
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  EXPECT_TRUE(r->report.solved);
  return r->report;
}

solver::SketchSolveReport solve(const Sketch2& s) { return solve(s.entities, s.constraints, s.dimensions); }
solver::SketchSolveReport solve(const SketchEditResult& r) { return solve(r.entities, r.constraints, r.dimensions); }

TEST(SolveAfterEdit, CornersKeepTheRectangleDetermined) {
  const auto base = solve(rectangle());
  EXPECT_EQ(base.status, SolveStatus::FullyConstrained);
  EXPECT_EQ(base.dof, 0u);

  const auto with_dim = solve(run_ok(rectangle(), R"([{"edit": "fillet", "corner": "l1.end", "radius": 2,
                                                        "dimension": true}])"));
  EXPECT_EQ(with_dim.status, SolveStatus::FullyConstrained);
  EXPECT_EQ(with_dim.dof, 0u);
  EXPECT_EQ(solve(run_ok(rectangle(), R"([{"edit": "fillet", "corner": "l1.end", "radius": 2}])")).dof, 1u);
  EXPECT_EQ(solve(run_ok(rectangle(), R"([{"edit": "chamfer", "corner": "l1.end", "distance": 2}])")).dof, 2u);
}

TEST(SolveAfterEdit, ExplodeProjectAndMoves) {
  const Sketch2 slot{{SlotEntity{"sl1", {0, 0}, {10, 0}, 4}}};
  EXPECT_EQ(solve(slot).dof, 5u);
  EXPECT_EQ(solve(run_ok(slot, R"([{"edit": "explode", "entity": "sl1"}])")).dof, 6u);

  // Projected placeholders are held where they are.
  const auto rect = rectangle();
  EXPECT_EQ(solve(run_ok(rect, R"([{"edit": "project", "edges": [[1, 2, 3], [4, 5, 6]]}])")).dof, 0u);

  // Two lines joined at a corner, related only to each other: 3 degrees of
  // freedom, kept by a move and added again by every translated copy.
  const Sketch2 group{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 5})},
                      {constraint("k1", CK::Coincident, {"l1.end", "l2.start"}), constraint("k2", CK::Horizontal, {"l1"}),
                       constraint("k3", CK::Perpendicular, {"l1", "l2"})},
                      {dimension("d1", DimensionKind::Length, {"l1"}, 10)}};
  const std::size_t dof = solve(group).dof;
  EXPECT_EQ(dof, 3u);
  EXPECT_EQ(solve(run_ok(group, R"([{"edit": "move", "entities": ["l1", "l2"], "by": [3, 4]}])")).dof, dof);
  EXPECT_EQ(solve(run_ok(group, R"([{"edit": "move", "entities": ["l1", "l2"], "by": [3, 4], "copy": true}])")).dof,
            2 * dof);
  EXPECT_EQ(solve(run_ok(group, R"([{"edit": "linear_pattern", "entities": ["l1", "l2"], "direction": [0, 1],
                                     "count": 3, "spacing": 20}])"))
                .dof,
            3 * dof);
}

TEST(SolveAfterEdit, MirroredArcsAreOverDefinedByTheirTies) {
  // Kept as built: the symmetric ties of an arc copy (start with end, end
  // with start, centre with centre) repeat the copy's own radius condition.
  const Sketch2 s{{arc("a1", {5, 0}, {8, 0}, {5, 3})}};
  const auto r = solve(run_ok(s, R"([{"edit": "mirror", "entities": ["a1"], "axis": "y_axis"}])"));
  EXPECT_EQ(r.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r.redundant, (std::vector<std::string>{"'k3'"}));
}

}  // namespace
}  // namespace lv::part
