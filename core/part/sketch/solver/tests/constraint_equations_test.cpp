/*
 * Checks how sketch constraints become solver equations: how many each accepted combination of
 * refs adds, the exact error text for each refused one, and which solution tangency reaches. The
 * table tests send one constraint at a time through count(), which builds a shared set of entities
 * with and without it and hands a build error back to the caller. The tangency tests use small
 * sketches of their own and run the full solve, because their result depends on where the geometry
 * starts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/part/sketch/solver/equation_system.hpp"
#include "fixtures.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;
using DK = DimensionKind;

// The case tables refer to these ids, so renaming one breaks them, and 'zz' must stay unused for
// the unknown-entity case. x_axis and origin also appear as refs although no entity here carries
// those ids.
SketchInput geometry() {
  SketchInput s;
  s.entities = {point("p1", 0, 1),
                point("p2", 2, 3),
                line("l1", 0, 0, 10, 0),
                line("l2", 0, 5, 10, 6),
                line("l3", 0, 8, 10, 8),
                circle("c1", 3, 3, 2),
                circle("c2", 20, 0, 1),
                ellipse("e1", {0, 0}, {4, 0}, 2),
                ellipse("e2", {9, 9}, {12, 9}, 1),
                slot("s1", {0, 20}, {5, 20}, 2),
                slot("s2", {0, 30}, {5, 30}, 2),
                SplineEntity{"sp", {{0, 40}, {1, 41}, {2, 40}}},
                arc("a1", {10, 5}, {10, 0}, {15, 5})};
  return s;
}

// The number of equations the one constraint adds, or its build message.
std::expected<std::size_t, std::string> count(CK kind, std::vector<std::string> refs) {
  SketchInput s = geometry();
  // Entities can bring equations of their own, as an arc does for its end, so the unconstrained
  // count is subtracted. This needs geometry() to build without constraints.
  const auto base = build(s);
  // The constraint is the only one in the list, which is why the refusal messages name
  // constraints[0].
  s.constraints = {con(kind, std::move(refs))};
  const auto sys = build(s);
  if (!sys) return std::unexpected(sys.error());
  return sys->equations.size() - base->equations.size();
}

TEST(ConstraintEquations, AcceptedCombinationsAndCounts) {
  struct Case {
    CK kind;
    std::vector<std::string> refs;
    std::size_t equations;
  };
  // Counts add up per ref: coincident p1, p2, l1 gives 2 for the point pair and 1 for the point on
  // the line, and fixing sp and p1 gives 3 * 2 + 2 = 8.
  const Case cases[] = {
      {CK::Coincident, {"p1", "p2", "l1"}, 3},
      {CK::Coincident, {"e1.center", "e2"}, 1},
      {CK::Coincident, {"c1", "p1"}, 1},
      {CK::Horizontal, {"l1", "l2", "l3"}, 3},
      {CK::Horizontal, {"e1"}, 1},
      {CK::Vertical, {"p1", "p2"}, 1},
      {CK::Parallel, {"l1", "l2", "e1"}, 2},
      {CK::Tangent, {"l1", "c1"}, 1},
      {CK::Tangent, {"e1", "l3"}, 1},
      {CK::Equal, {"s1", "s2"}, 2},
      {CK::Equal, {"s1", "l1"}, 1},
      {CK::Equal, {"e1", "e2"}, 2},
      {CK::Equal, {"c1", "a1", "c2"}, 2},
      {CK::Midpoint, {"l1", "p1"}, 2},
      {CK::Midpoint, {"p1", "l1"}, 2},
      {CK::Concentric, {"c1", "p1"}, 2},
      {CK::Fix, {"c1"}, 3},
      {CK::Fix, {"l1.start"}, 2},
      {CK::Fix, {"origin"}, 2},
      {CK::Fix, {"sp", "p1"}, 8},
      {CK::Symmetric, {"p1", "p2", "e1"}, 2},
      {CK::PointOnLine, {"p1", "x_axis"}, 1},
      {CK::PointOnCircle, {"p1", "e1"}, 1},
      {CK::PointOnCircle, {"p1", "a1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(constraint_kind_word(c.kind)) + " " + c.refs.front());
    const auto n = count(c.kind, c.refs);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, c.equations);
  }
}

TEST(ConstraintEquations, RefusalMessages) {
  const std::string tangent_message =
      "tangent needs a line and a circle/arc/ellipse, two circles/arcs, or a spline/conic end and a line, arc, "
      "ellipse or spline";
  struct Case {
    CK kind;
    std::vector<std::string> refs;
    std::string message;
  };
  const Case cases[] = {
      {CK::Coincident, {"p1"}, "needs at least 2 refs, got 1"},
      {CK::Tangent, {"l1", "c1", "c2"}, "needs 2 refs, got 3"},
      {CK::Fix, {}, "needs at least 1 refs, got 0"},
      {CK::Coincident, {"l1", "c1"}, "coincident needs points (or a point and a line/circle)"},
      {CK::Coincident,
       {"p1", "sp"},
       "a point on a spline or conic is not supported; make end points coincident ('<id>.start' / '<id>.end')"},
      {CK::Horizontal, {"p1", "l1"}, "'l1' is a line; use 'l1.start' or 'l1.end'"},
      {CK::Horizontal, {"l1", "p1"}, "'p1' is not a line"},
      {CK::Horizontal, {"p1"}, "needs 2 refs, got 1"},
      {CK::Parallel, {"l1", "c1"}, "'c1' is not a line"},
      {CK::Tangent, {"l1.end", "a1"}, tangent_message},
      {CK::Tangent, {"l1", "l2"}, tangent_message},
      {CK::Tangent, {"c1", "e1"}, tangent_message},
      {CK::Equal, {"c1", "e1"}, "equal needs lines (equal length), circles/arcs (equal radius), ellipses or slots"},
      {CK::Midpoint, {"p1", "e1"}, "midpoint needs a point and a line"},
      {CK::Concentric,
       {"c1", "l1"},
       "'l1' is not a circle, arc or ellipse; concentric needs circles/arcs/ellipses"},
      {CK::Fix, {"x_axis"}, "'x_axis' is a line; use 'x_axis.start' or 'x_axis.end'"},
      {CK::PointOnCircle, {"p1", "l1"}, "'l1' is not a circle or arc"},
      {CK::Curvature, {"l1", "c1"}, "curvature needs a spline and a line, arc or spline"},
      {CK::Symmetric, {"p1", "p2", "c1"}, "'c1' is not a line"},
      {CK::Coincident, {"p1", "zz"}, "unknown sketch entity 'zz'"},
  };
  for (const auto& c : cases) {
    // Only the kind is traced here, since one case has no refs and front() needs a non-empty list.
    SCOPED_TRACE(std::string(constraint_kind_word(c.kind)));
    const auto n = count(c.kind, c.refs);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "constraint constraints[0] (" + std::string(constraint_kind_word(c.kind)) + "): " + c.message);
  }
  // Two valid constraints come first, so the index in the message is shown to be the position in
  // the whole list.
  SketchInput s = geometry();
  s.constraints = {con(CK::Fix, {"p1"}), con(CK::Fix, {"p2"}, ""), con(CK::Equal, {"c1", "e1"})};
  EXPECT_EQ(build(s).error(),
            "constraint constraints[2] (equal): equal needs lines (equal length), circles/arcs (equal radius), "
            "ellipses or slots");
}

TEST(ConstraintEquations, TangencyKeepsTheDrawnSide) {
  // The circle starts left of l1 (above it) though the far side is nearer
  // to where its radius would put it.
  SketchInput s;
  s.entities = {line("l1", 0, 0, 10, 0), circle("c1", 5, 0.5, 3)};
  // Tangency alone allows the centre at y = 3 or y = -3; the start at y = 0.5 selects 3. Fixing l1
  // makes the circle move instead of the line. The centre can still slide along x, so only y is
  // checked.
  s.constraints = {con(CK::Fix, {"l1"}), con(CK::Tangent, {"l1", "c1"})};
  s.dimensions = {dim(DK::Radius, {"c1"}, 3.0)};
  const auto r = solve(s);
  ASSERT_TRUE(r && r->report.solved);
  EXPECT_NEAR(entity_as<CircleEntity>(*r, 1).center.y, 3.0, 1e-7);
}

TEST(ConstraintEquations, ArcJoinedToLineIsTangentAtTheJoint) {
  // l1 ends where a1 starts; the shared end takes the joint equation.
  SketchInput s;
  s.entities = {line("l1", 0, 0, 10, 0), arc("a1", {10, 4}, {10, 0}, {14, 4})};
  s.constraints = {con(CK::Tangent, {"l1", "a1"})};
  const auto sys = build(s);
  ASSERT_TRUE(sys) << sys.error();
  ASSERT_EQ(sys->equations.size(), 2u);  // arc end + joint
  EXPECT_EQ(sys->equations[1].inputs.size(), 8u);
  // The radius from (10,4) to (10,0) is already perpendicular to l1, so the residual is zero
  // before any solving.
  EXPECT_NEAR(eval_equation_value(sys->equations[1], sys->values), 0.0, 1e-12);

  // Start and end both lie sqrt(17) from the new centre, so the arc itself is consistent and only
  // tangency is broken. With l1 and the joint fixed, the centre has to move from x = 11 to x = 10,
  // while its y stays free.
  s.entities[1] = arc("a1", {11, 4}, {10, 0}, {15, 5});
  s.constraints.push_back(con(CK::Fix, {"l1"}));
  s.constraints.push_back(con(CK::Fix, {"a1.start"}));
  const auto r = solve(s);
  ASSERT_TRUE(r && r->report.solved);
  const auto& a = entity_as<ArcEntity>(*r, 1);
  EXPECT_NEAR(a.center.x, 10.0, 1e-6);
}

}  // namespace
}  // namespace lv::part::solver
