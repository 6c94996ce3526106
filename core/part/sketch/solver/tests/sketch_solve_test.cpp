/*
 * Checks solve() and the JSON form of its report on sketches whose answers can be worked out by
 * hand. Each case fills a SketchInput, sometimes adds a DragSpec, and reads back a report and the
 * entities in input order, which is why results are fetched by index. Three outcomes are kept
 * apart: malformed input or a bad drag returns an error string, a sketch that cannot be satisfied
 * returns a result with solved false, and cancellation throws. The tests share no sketch or solver
 * state, so they can run in any order.
 */
#include "core/part/sketch/solver/sketch_solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/solver/report_json.hpp"
#include "fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;
using DK = DimensionKind;

// With no unknowns there is no freedom left, so an empty sketch counts as fully constrained
// instead of as an error. The optional message stays unset.
TEST(SketchSolve, EmptySketchIsFullyConstrained) {
  const auto r = solve({});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->report.solved);
  EXPECT_EQ(r->report.status, SolveStatus::FullyConstrained);
  EXPECT_EQ(r->report.dof, 0u);
  EXPECT_EQ(r->report.iterations, 0u);
  EXPECT_EQ(r->report.max_residual, 0.0);
  EXPECT_FALSE(r->report.message);
  EXPECT_TRUE(r->entities.empty());
}

// Both arc ends are drawn 5 from its center, so the arc's own equation already holds. That is why
// zero iterations and exactly equal entities can be demanded here.
TEST(SketchSolve, FreeEntitiesAreUnderConstrainedAndUnchanged) {
  SketchInput s;
  s.entities = {point("p1", 1, 2), line("l1", 0, 0, 3, 4), arc("a1", {0, 0}, {5, 0}, {0, 5}),
                circle("c1", 1, 1, 2)};
  const auto r = solve(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->report.solved);
  EXPECT_EQ(r->report.status, SolveStatus::UnderConstrained);
  EXPECT_EQ(r->report.iterations, 0u);
  // The names are expected in entity order, not sorted: the list would start with a1 otherwise.
  EXPECT_EQ(r->report.under_constrained, (std::vector<std::string>{"p1", "l1", "a1", "c1"}));
  // 2 + 4 + 6 + 3 unknowns, one arc equation.
  EXPECT_EQ(r->report.dof, 14u);
  EXPECT_EQ(r->entities, s.entities);
}

// Of the 4 unknowns, the fix takes 2 and k1 takes the other 2, so k2 adds nothing. The later of
// two equal constraints is the one reported.
TEST(SketchSolve, RepeatedCoincidenceIsRedundant) {
  SketchInput s;
  s.entities = {point("p1", 0, 0), point("p2", 0, 0)};
  s.constraints = {con(CK::Fix, {"p1"}, "f"), con(CK::Coincident, {"p1", "p2"}, "k1"),
                   con(CK::Coincident, {"p1", "p2"}, "k2")};
  const auto r = solve(s);
  ASSERT_TRUE(r) << r.error();
  // Redundant constraints still agree with each other, so solved stays true although the status is
  // OverConstrained. Callers must not read that status as a failed solve.
  EXPECT_TRUE(r->report.solved);
  EXPECT_EQ(r->report.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r->report.redundant, (std::vector<std::string>{"'k2'"}));
  EXPECT_EQ(r->report.message, "redundant constraints: 'k2' (satisfied, but they over-define the sketch)");
  EXPECT_EQ(r->report.dof, 0u);

  // Removes k2, the last one added. The same sketch without it must be fully constrained, which
  // shows that k2 alone caused the status.
  s.constraints.pop_back();
  const auto once = solve(s);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->report.status, SolveStatus::FullyConstrained);
  EXPECT_TRUE(once->report.redundant.empty());
  EXPECT_TRUE(once->report.under_constrained.empty());
}

TEST(SketchSolve, RankOfLongChainsOfLines) {
  // A chain of n horizontal lines, each joined to the next, with one more
  // constraint between its two far ends: holding them level repeats what
  // the whole chain already says (a dependency across every row), holding
  // them vertical is new. Unknowns 4n; coincidences 2(n - 1), n horizontals.
  struct Case {
    int lines;
    CK closing;
    std::vector<std::string> redundant;
    std::size_t dof;
  };
  // For 3 lines the freedom is 12 - 4 - 3 = 5. For 600 it is 2400 - 1198 - 600 = 602, and the
  // vertical closing takes one more, giving 601. The redundant horizontal closing takes none.
  const Case cases[] = {
      {3, CK::Horizontal, {"'ends'"}, 4 * 3 - 2 * 2 - 3},
      {600, CK::Horizontal, {"'ends'"}, 4 * 600 - 2 * 599 - 600},
      {600, CK::Vertical, {}, 4 * 600 - 2 * 599 - 600 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines << " lines");
    SketchInput s;
    for (int i = 0; i < c.lines; ++i) {
      const std::string id = "l" + std::to_string(i);
      // The far end is straight above the start for the vertical case.
      const double x1 = c.closing == CK::Vertical && i + 1 == c.lines ? 0.0 : i + 1.0;
      // All lines are drawn at y = 0, so every constraint holds from the start and the case tests
      // the rank count, not convergence. In the vertical case the last line runs from x = 599 back
      // to 0, below which l0 starts.
      s.entities.push_back(line(id, i, 0, x1, 0));
      s.constraints.push_back(con(CK::Horizontal, {id}));
      if (i + 1 < c.lines) s.constraints.push_back(con(CK::Coincident, {id + ".end", "l" + std::to_string(i + 1) + ".start"}));
    }
    // Added after the whole chain, because the later row of a dependency is the one reported. Its
    // name "ends" is what the redundant list is compared with.
    s.constraints.push_back(con(c.closing, {"l0.start", "l" + std::to_string(c.lines - 1) + ".end"}, "ends"));
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->report.solved);
    EXPECT_EQ(r->report.redundant, c.redundant);
    EXPECT_EQ(r->report.dof, c.dof);
    // Redundancy outranks remaining freedom: the level chains still have 5 or 602 degrees of
    // freedom, yet their status is OverConstrained.
    EXPECT_EQ(r->report.status, c.redundant.empty() ? SolveStatus::UnderConstrained : SolveStatus::OverConstrained);
    // Nothing ties the chain to a place, so each line can still move and is listed, also when the
    // status is OverConstrained.
    EXPECT_EQ(r->report.under_constrained.size(), static_cast<std::size_t>(c.lines));
  }
}

// The line is drawn at 11, midway between the two lengths. Leaving out either one makes the sketch
// solvable, so both are blamed, and neither is also listed as redundant.
TEST(SketchSolve, TwoLengthsOnOneLineConflict) {
  SketchInput s;
  s.entities = {line("l1", 0, 0, 11, 0)};
  s.dimensions = {dim(DK::Length, {"l1"}, 10.0, "d1"), dim(DK::Length, {"l1"}, 12.0, "d2")};
  const auto r = solve(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->report.solved);
  EXPECT_EQ(r->report.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r->report.conflicting, (std::vector<std::string>{"'d1'", "'d2'"}));
  EXPECT_TRUE(r->report.redundant.empty());
  EXPECT_EQ(r->report.message, "conflicting constraints: 'd1', 'd2'; remove or change one of them");
}

// The solve and its analysis stop at a set cancel token (the work grows with
// the cube of a connected group); a clear token changes nothing.
TEST(SketchSolve, StopsAtASetCancelToken) {
  // One length on a free line, drawn 1 too long, so there is real work to do and the run cannot
  // end merely because the sketch is empty.
  SketchInput s;
  s.entities = {line("l1", 0, 0, 11, 0)};
  s.dimensions = {dim(DK::Length, {"l1"}, 10.0, "d1")};
  {
    // The inner block ends this scope before the set token is installed below, so the two runs do
    // not affect each other.
    const cancel::ScopedCancelToken scope(cancel::CancelToken{});
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->report.solved);
  }
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  // Cancellation leaves solve() as an exception, not as the error of its result, so callers that
  // only test the result will not catch it.
  EXPECT_THROW((void)solve(s), core::Cancelled);
}

TEST(SketchSolve, UnsatisfiableSketches) {
  // A coincidence of two projected points: the projected points hold them
  // apart, and dropping the user constraint makes the rest solvable.
  SketchInput s;
  // Having a projected reference is what holds a point in place. A default-built one is enough,
  // since the reference is only tested for being present here.
  PointEntity a{"pa", {0, 0}};
  a.projected = ProjectedRef{};
  PointEntity b{"pb", {3, 0}};
  b.projected = ProjectedRef{};
  s.entities = {a, b};
  s.constraints = {con(CK::Coincident, {"pa", "pb"}, "k")};
  const auto r = solve(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->report.solved);
  EXPECT_EQ(r->report.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r->report.conflicting, (std::vector<std::string>{"'k'"}));
  // The unsolved sketch comes back with its drawn geometry, not with a half-way compromise between
  // the two points.
  EXPECT_EQ(r->entities, s.entities);

  // A projected arc whose end is off its circle: only internal equations
  // fail, so nothing is blamed.
  SketchInput bad;
  // The start lies 5 from the center and the end only 3, which is the 2 mm gap that no solution
  // can close while the projection holds all three points.
  ArcEntity arc{"a1", {0, 0}, {5, 0}, {0, 3}};
  arc.projected = ProjectedRef{};
  bad.entities = {arc};
  const auto f = solve(bad);
  ASSERT_TRUE(f) << f.error();
  EXPECT_FALSE(f->report.solved);
  EXPECT_EQ(f->report.status, SolveStatus::Failed);
  EXPECT_TRUE(f->report.conflicting.empty());
  // The least-squares compromise spreads the 2 mm gap over the arc's end and
  // the projection equations.
  EXPECT_GT(f->report.max_residual, 0.1);
  // The expected text is built from the reported residual, so the test pins the wording and the
  // three decimals but not the exact least-squares value.
  EXPECT_EQ(f->report.message, "the sketch constraints cannot be satisfied (max residual " +
                                   core::format_fixed(f->report.max_residual, 3) + " mm)");
}

// With radii 5 and 2 the circles touch at distance 7 from outside or 3 from inside, and the drawn
// distance picks the nearer. 6.5 goes to 7 and 3.2 goes to 3. 5.0 is 2 away from both, and the tie
// goes to outside contact.
TEST(SketchSolve, TangentCirclesKeepTheirDrawnConfiguration) {
  struct Case {
    double start_distance;
    double solved_distance;
  };
  for (const Case c : {Case{6.5, 7.0}, Case{3.2, 3.0}, Case{5.0, 7.0}}) {
    SCOPED_TRACE(c.start_distance);
    SketchInput s;
    s.entities = {circle("c1", 0, 0, 5), circle("c2", c.start_distance, 0, 2)};
    s.constraints = {con(CK::Fix, {"c1"}), con(CK::Tangent, {"c1", "c2"})};
    s.dimensions = {dim(DK::Radius, {"c2"}, 2.0)};
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    // The streamed text is evaluated only when the assertion fails, so the optional message is
    // read only for an unsolved report.
    ASSERT_TRUE(r->report.solved) << *r->report.message;
    const auto& c1 = entity_as<CircleEntity>(*r, 0);
    const auto& c2 = entity_as<CircleEntity>(*r, 1);
    // c2 may still slide around c1, so the distance between centers is checked and not the
    // position of c2.
    EXPECT_NEAR(dist(c1.center, c2.center), c.solved_distance, 1e-7);
    EXPECT_NEAR(c2.radius, 2.0, 1e-7);
  }
}

// An angle of 30 between two lines is met by directions of 30, -30, 150 and -150 degrees. The
// solver must keep the one nearest the drawing: 150 already fits and stays, -20 turns to -30, and
// 40 turns to 30.
TEST(SketchSolve, AngleKeepsTheNearerSenseAndSupplement) {
  struct Case {
    double drawn_deg;
    double solved_deg;
  };
  for (const Case c : {Case{150, 150}, Case{-20, -30}, Case{40, 30}}) {
    SCOPED_TRACE(c.drawn_deg);
    const double a = c.drawn_deg * std::numbers::pi / 180.0;
    SketchInput s;
    s.entities = {line("l1", 0, 0, 10, 0), line("l2", 0, 0, 10 * std::cos(a), 10 * std::sin(a))};
    // The two lines have 8 unknowns. Fixing l1 takes 4, fixing l2.start takes 2, and the angle and
    // length take 1 each, so nothing is left free.
    s.constraints = {con(CK::Fix, {"l1"}), con(CK::Fix, {"l2.start"})};
    s.dimensions = {dim(DK::Angle, {"l1", "l2"}, 30.0), dim(DK::Length, {"l2"}, 10.0)};
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->report.solved);
    EXPECT_EQ(r->report.status, SolveStatus::FullyConstrained);
    const auto& l2 = entity_as<LineEntity>(*r, 1);
    // l2 starts at the origin and is fixed there, so its end point alone gives the direction, sign
    // included.
    EXPECT_NEAR(std::atan2(l2.end.y, l2.end.x) * 180.0 / std::numbers::pi, c.solved_deg, 1e-7);
  }
}

TEST(SketchSolve, BuildErrorsAreReturnedUnchanged) {
  struct Case {
    SketchInput sketch;
    std::string message;
  };
  SketchInput nan_point;
  nan_point.entities = {point("p1", std::nan(""), 2)};
  // The constraint has no name, so the message must identify it by its list position and kind. The
  // dimension below is named, and its message uses "d4" instead.
  SketchInput short_coincident;
  short_coincident.entities = {point("p1", 0, 0)};
  short_coincident.constraints = {con(CK::Coincident, {"p1"})};
  SketchInput short_distance;
  short_distance.entities = {point("p1", 0, 0)};
  short_distance.dimensions = {dim(DK::Distance, {"p1"}, 3.0, "d4")};
  const Case cases[] = {
      {nan_point, "entity 'p1': coordinates must be finite numbers (got [NaN, 2.0])"},
      {short_coincident, "constraint constraints[0] (coincident): needs at least 2 refs, got 1"},
      {short_distance, "dimension 'd4': needs 2 refs, got 1"},
  };
  for (const auto& c : cases) {
    const auto r = solve(c.sketch);
    // A result here would have no error to read, so the test must stop before the next line.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(SketchSolve, NegativeSolvedRadiusIsWrittenAsMagnitude) {
  // Dragging the tangent line across the fixed center drives the signed
  // radius of the line-circle tangency below zero.
  SketchInput s;
  // The line starts 3 below the center. The drag moves its middle from (0, 0) to (0, 5), which is
  // 2 above the center, so the signed distance changes sign and the radius must come back as 2,
  // not -2.
  s.entities = {circle("c1", 0, 3, 2), line("l1", -10, 0, 10, 0)};
  s.constraints = {con(CK::Fix, {"c1.center"}), con(CK::Horizontal, {"l1"}), con(CK::Tangent, {"l1", "c1"})};
  const auto r = solve(s, DragSpec{"l1", {0, 5}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->report.solved);
  EXPECT_NEAR(entity_as<LineEntity>(*r, 1).start.y, 5.0, 1e-9);
  EXPECT_NEAR(entity_as<CircleEntity>(*r, 0).radius, 2.0, 1e-9);
  // The solved entities are accepted by the next solve.
  SketchInput again = s;
  again.entities = r->entities;
  EXPECT_TRUE(solve(again));
}

// Without a grab point the target applies to the middle of the line: (2, 0) goes to (10, 5), so
// both ends shift by (8, 5).
TEST(SketchSolve, DragOfAFreeLineMovesItRigidly) {
  SketchInput s;
  s.entities = {line("l1", 0, 0, 4, 0)};
  s.constraints = {con(CK::Horizontal, {"l1"})};
  s.dimensions = {dim(DK::Length, {"l1"}, 4.0)};
  const auto r = solve(s, DragSpec{"l1", {10, 5}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->report.solved);
  const auto& l = entity_as<LineEntity>(*r, 0);
  EXPECT_NEAR(l.start.x, 8, 1e-9);
  EXPECT_NEAR(l.start.y, 5, 1e-9);
  EXPECT_NEAR(l.end.x, 12, 1e-9);
  EXPECT_NEAR(l.end.y, 5, 1e-9);
}

// A drag is only a wish: when it contradicts a constraint, the constraint wins and the sketch
// still counts as solved.
TEST(SketchSolve, DragAgainstAFixedPointKeepsTheConstraint) {
  SketchInput s;
  s.entities = {point("p1", 1, 1), point("p2", 4, 4)};
  s.constraints = {con(CK::Fix, {"p1"})};
  const auto r = solve(s, DragSpec{"p1", {7, 7}, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->report.solved);
  const auto& p = entity_as<PointEntity>(*r, 0);
  EXPECT_NEAR(p.at.x, 1, 1e-9);
  EXPECT_NEAR(p.at.y, 1, 1e-9);

  // A drag of a built-in reference pins nothing.
  const auto plain = solve(s);
  // "origin" is not among the sketch's entities but is accepted as a drag target. The result must
  // equal that of a solve without a drag.
  const auto origin = solve(s, DragSpec{"origin", {7, 7}, std::nullopt});
  ASSERT_TRUE(plain && origin);
  EXPECT_EQ(origin->entities, plain->entities);
}

// The new radius is the target's distance from the center: (0, 5) gives 5 for the circle, and (10,
// 4) gives 4 for the arc centered at (10, 0). Both arc ends must follow, or its own equation would
// break.
TEST(SketchSolve, DragOfCircleAndArcChangesTheirRadius) {
  SketchInput s;
  s.entities = {circle("c1", 0, 0, 1), arc("a1", {10, 0}, {12, 0}, {10, 2})};
  const auto c = solve(s, DragSpec{"c1", {0, 5}, std::nullopt});
  ASSERT_TRUE(c) << c.error();
  EXPECT_NEAR(entity_as<CircleEntity>(*c, 0).radius, 5.0, 1e-9);
  EXPECT_EQ(entity_as<CircleEntity>(*c, 0).center, (Vec2{0, 0}));
  const auto a = solve(s, DragSpec{"a1", {10, 4}, std::nullopt});
  ASSERT_TRUE(a) << a.error();
  const auto& arc1 = entity_as<ArcEntity>(*a, 1);
  EXPECT_NEAR(dist(arc1.start, arc1.center), 4.0, 1e-9);
  EXPECT_NEAR(dist(arc1.end, arc1.center), 4.0, 1e-9);
}

TEST(SketchSolve, DragOfHandlesAndDefiningPoints) {
  SplineEntity sp{"s1", {{0, 0}, {5, 2}, {10, 0}}};
  sp.start_tangent = Vec2{1, 0};
  SketchInput s;
  // The position in this list matters: the checks below read the spline as entity 0, the ellipse
  // as 1 and the slot as 2. Each drag starts again from this sketch, not from the previous result.
  s.entities = {sp, ellipse("e1", {20, 0}, {24, 0}, 2), slot("sl", {0, 10}, {5, 10}, 2)};
  // The tangent handle is a vector from the spline's first point.
  const auto t = solve(s, DragSpec{"s1.startTangent", {3, 4}, std::nullopt});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(entity_as<SplineEntity>(*t, 0).start_tangent, (Vec2{3, 4}));
  EXPECT_EQ(entity_as<SplineEntity>(*t, 0).points, sp.points);
  // A whole ellipse moves by the target minus its center; sizes stay.
  const auto e = solve(s, DragSpec{"e1", {30, 5}, std::nullopt});
  ASSERT_TRUE(e) << e.error();
  const auto& el = entity_as<EllipseEntity>(*e, 1);
  EXPECT_EQ(el.center, (Vec2{30, 5}));
  EXPECT_EQ(el.major, (Vec2{34, 5}));
  EXPECT_EQ(el.minor_radius, 2.0);
  // A slot grabbed at a given point moves by the target minus that point.
  const auto g = solve(s, DragSpec{"sl", {3, 13}, Vec2{2, 11}});
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(entity_as<SlotEntity>(*g, 2).start, (Vec2{1, 12}));
  EXPECT_EQ(entity_as<SlotEntity>(*g, 2).end, (Vec2{6, 12}));
  // A named point of a whole spline.
  const auto p = solve(s, DragSpec{"s1.p1", {5, 7}, std::nullopt});
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(entity_as<SplineEntity>(*p, 0).points[1], (Vec2{5, 7}));
}

TEST(SketchSolve, ConflictSearchTriesAtMost32Candidates) {
  // d0 = 10 against n - 1 lengths of 20 on one line. Candidates run from the
  // last row backwards, so d0 is the n-th: found alone while n <= 32; beyond
  // that no tested candidate solves the rest and every unsatisfied dimension
  // is listed.
  for (const int n : {32, 34}) {
    SCOPED_TRACE(n);
    SketchInput s;
    s.entities = {line("l1", 0, 0, 15, 0)};
    for (int i = 0; i < n; ++i)
      s.dimensions.push_back(dim(DK::Length, {"l1"}, i == 0 ? 10.0 : 20.0, "d" + std::to_string(i)));
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->report.solved);
    EXPECT_EQ(r->report.status, SolveStatus::OverConstrained);
    if (n <= 32) {
      EXPECT_EQ(r->report.conflicting, (std::vector<std::string>{"'d0'"}));
      // Once d0 is blamed, the remaining lengths agree but all restrict the same quantity, so they
      // are reported as redundant instead of conflicting.
      EXPECT_EQ(r->report.redundant.size(), static_cast<std::size_t>(n - 1));  // d1 ... d(n-1)
    } else {
      EXPECT_EQ(r->report.conflicting.size(), static_cast<std::size_t>(n));
      EXPECT_TRUE(r->report.redundant.empty());
    }
  }
}

TEST(SketchSolve, DragErrors) {
  SplineEntity sp{"s1", {{0, 0}, {1, 1}, {2, 0}}};
  SketchInput s;
  s.entities = {sp, line("l1", 0, 0, 1, 0)};
  struct Case {
    DragSpec drag;
    std::string message;
  };
  // The spline could have a tangent handle but has none set, while a line has no such handle at
  // all, so the two messages differ. The other rows cover a target that is not finite and an
  // unknown name.
  const Case cases[] = {
      {{"s1.startTangent", {1, 1}, {}}, "spline 's1' has no startTangent handle"},
      {{"l1.startTangent", {1, 1}, {}}, "'l1.startTangent': no such point (valid for 'l1': start, end)"},
      {{"l1", {std::nan(""), 1}, {}}, "drag point must be finite"},
      {{"zz", {1, 1}, {}}, "unknown sketch entity 'zz'"},
  };
  for (const auto& c : cases) {
    const auto r = solve(s, c.drag);
    ASSERT_FALSE(r) << c.drag.entity_id;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(SketchSolve, ReportJson) {
  SketchInput s;
  s.entities = {line("l1", 0, 0, 11, 0)};
  s.dimensions = {dim(DK::Length, {"l1"}, 10.0, "d1"), dim(DK::Length, {"l1"}, 12.0, "d2")};
  const auto r = solve(s);
  ASSERT_TRUE(r);
  std::string out;
  json::JsonWriter w(out);
  SketchSolveReport report = r->report;
  // The residual is replaced by a round value and the iteration count is copied from the report,
  // so the text comparison does not depend on numerical detail. The dof of 3 is 4 unknowns less
  // one independent length.
  report.max_residual = 1.0;
  write_solve_report(w, report);
  EXPECT_EQ(out,
            R"({"solved":false,"status":"over_constrained","dof":3,"iterations":)" +
                std::to_string(report.iterations) +
                R"(,"maxResidual":1.0,"redundant":[],"conflicting":["'d1'","'d2'"],"underConstrained":["l1"],)"
                R"("message":"conflicting constraints: 'd1', 'd2'; remove or change one of them"})");
  // The string is emptied and a new writer is made, so nothing of the first document carries over.
  out.clear();
  json::JsonWriter empty(out);
  // The temporary result lives until the end of this statement, so the report may be passed by
  // reference. With no message set, the "message" key is left out entirely.
  write_solve_report(empty, solve({})->report);
  EXPECT_EQ(out,
            R"({"solved":true,"status":"fully_constrained","dof":0,"iterations":0,"maxResidual":0.0,)"
            R"("redundant":[],"conflicting":[],"underConstrained":[]})");
}

// These words appear as "status" in the JSON report, so changing one changes the output format.
TEST(SketchSolve, StatusWords) {
  EXPECT_EQ(solve_status_word(SolveStatus::FullyConstrained), "fully_constrained");
  EXPECT_EQ(solve_status_word(SolveStatus::UnderConstrained), "under_constrained");
  EXPECT_EQ(solve_status_word(SolveStatus::OverConstrained), "over_constrained");
  EXPECT_EQ(solve_status_word(SolveStatus::Failed), "failed");
}

}  // namespace
}  // namespace lv::part::solver
