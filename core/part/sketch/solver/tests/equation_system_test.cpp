/*
 * Follows a sketch through build: checking ids and values, laying out unknowns, resolving refs
 * such as 's1.p2', and assembling equations with their owners and scale. Expected error strings
 * are complete in most places because users read them. The last test fixes the order of these
 * steps by putting several errors into one sketch and removing them one at a time. Tests that look
 * at indices rely on unknowns being numbered in entity order.
 */
#include "core/part/sketch/solver/equation_system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;
using DK = DimensionKind;

// A build that succeeds by mistake yields a text no check expects, so it shows as a plain mismatch
// and error() is not read from a value.
std::string build_error(const SketchInput& s) {
  const auto r = build(s);
  return r ? std::string("(built)") : r.error();
}

TEST(EntityPass, IdChecks) {
  const std::string invalid_tail = "' (use letters, digits, '_' or '-'; not origin/x_axis/y_axis)";
  // 64 characters is the longest id allowed; the next list starts with 65.
  const std::string ok64(64, 'a');
  for (const auto& id : std::vector<std::string> {ok64, std::string("A_b-9")}) {
    SketchInput s;
    s.entities = {point(id, 0, 0)};
    EXPECT_TRUE(build(s)) << id;
  }
  // The dot is refused because it separates an id from a point name. The two bytes form one
  // accented letter in UTF-8, which does not count as a letter here. origin and x_axis already
  // name built-in geometry.
  for (const auto& id : std::vector<std::string> {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                               std::string("\xc3\xa9"), std::string("origin"), std::string("x_axis")}) {
    SketchInput s;
    s.entities = {point(id, 0, 0)};
    EXPECT_EQ(build_error(s), "invalid sketch entity id '" + id + invalid_tail);
  }
  SketchInput dup;
  // Ids are shared by all kinds of entity, so a point and a line clash too.
  dup.entities = {point("L1", 0, 0), line("L1", 0, 0, 1, 1)};
  EXPECT_EQ(build_error(dup), "duplicate sketch entity id 'L1'");
}

TEST(EntityPass, ValueChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SketchEntity entity;
    std::string message;
  };
  // The first row has a NaN centre and a zero radius, and the radius is reported, so sizes are
  // checked before coordinates. For the line, the message shows the second point because the first
  // one is finite. A NaN radius is refused in the same words as a negative one.
  const Case cases[] = {
      {circle("c1", nan, 0, 0), "entity 'c1': radius must be > 0 (got 0)"},
      {circle("c1", 0, 0, -1), "entity 'c1': radius must be > 0 (got -1)"},
      {circle("c1", 0, 0, nan), "entity 'c1': radius must be > 0 (got NaN)"},
      {point("p1", nan, 2), "entity 'p1': coordinates must be finite numbers (got [NaN, 2.0])"},
      {line("l1", 1e20, 1e-5, -1e-5, -std::numeric_limits<double>::infinity()),
       "entity 'l1': coordinates must be finite numbers (got [-1e-5, -inf])"},
      {slot("s1", {0, 0}, {1, 0}, -2.5), "entity 's1': width must be > 0 (got -2.5)"},
      {ConicEntity{"k1", {0, 0}, {2, 0}, {1, 1}, 1.0}, "entity 'k1': rho must be between 0 and 1 (got 1)"},
      {TextEntity{"t1", {0, 0}, " \t "}, "entity 't1': text is empty"},
      {SplineEntity{"S1", {{0, 0}, {1, 1}, {2, 0}}, SplineKind::Control, 12u},
       "entity 'S1': spline degree must be 1 to 9 (got 12)"},
      {ellipse("e1", {0, 0}, {2, 0}, 0.0), "entity 'e1': ellipse minor radius must be > 0 (got 0)"},
  };
  for (const auto& c : cases) {
    SketchInput s;
    s.entities = {c.entity};
    EXPECT_EQ(build_error(s), c.message);
  }
}

TEST(EntityPass, UnknownLayout) {
  SketchInput s;
  SplineEntity sp{"s1", {{0, 0}, {1, 1}, {2, 0}, {3, 1}}};
  sp.start_tangent = Vec2{1, 0};
  sp.end_tangent = Vec2{0, 1};
  EllipticalArcEntity ea{"ea", {0, 0}, {3, 0}, 1.0, {3, 0}, {0, 1}};
  s.entities = {circle("c1", 1, 2, 3), sp, ea};
  const auto sys = build(s);
  ASSERT_TRUE(sys) << sys.error();
  // circle: center, radius; spline: 8 + 2 + 2; elliptical arc: center, major,
  // minor radius, start, end.
  EXPECT_EQ(sys->unknown_count, 3u + 12u + 9u);
  EXPECT_EQ(entity_unknowns(sys->entities[0]), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(sys->values[2], 3.0);
  EXPECT_EQ(sys->values[11], 1.0);  // start tangent x
  EXPECT_EQ(sys->values[14], 1.0);  // end tangent y
  // entity_unknowns lists the coordinates of the points first and the single sizes after them, so
  // the minor radius comes last here although its index, 19, lies between major and start.
  EXPECT_EQ(entity_unknowns(sys->entities[2]),
            (std::vector<std::size_t>{15, 16, 17, 18, 20, 21, 22, 23, 19}));
  EXPECT_EQ(sys->values[19], 1.0);  // minor radius, appended before start
}

TEST(References, ResolutionAndMessages) {
  SketchInput s;
  s.entities = {point("p1", 0, 0), line("L1", 0, 0, 1, 0), SplineEntity{"s1", {{0, 0}, {1, 1}, {2, 0}}},
                TextEntity{"t1", {4, 5}, "A", 2.0}, ellipse("e1", {0, 0}, {2, 0}, 1), circle("c1", 0, 0, 1),
                slot("sl", {0, 0}, {5, 0}, 1), arc("a1", {0, 0}, {1, 0}, {0, 1})};
  const auto sys = build(s);
  ASSERT_TRUE(sys) << sys.error();
  const std::string spline_names = "start, end, p0, p1, ... (the spline points)";

  // The index may carry a plus sign; a minus sign is refused below.
  const auto p2 = resolve_point_ref(*sys, "s1.p+2");
  ASSERT_TRUE(p2);
  // p1 and L1 take 2 + 4 unknowns, and two earlier spline points take 4 more, so the x of point 2
  // is unknown 10.
  EXPECT_EQ(p2->x.unknown, 6u + 4u);
  EXPECT_EQ(resolve_point_ref(*sys, "s1.end")->x, p2->x);
  EXPECT_EQ(resolve_point_ref(*sys, "t1")->x.unknown, resolve_point_ref(*sys, "t1.at")->x.unknown);
  // The origin resolves to constants and so can never be moved by the solver.
  EXPECT_EQ(resolve_point_ref(*sys, "origin")->x, EquationInput::of_constant(0));

  struct Case {
    std::string ref;
    std::string message;
  };
  // Three points allow p0 to p2, so p3 is out of range. Names are matched by case, and origin has
  // no named points. Where an entity has several points, the message tells which ones to use
  // instead of the bare id.
  const Case errors[] = {
      {"s1.p-1", "'s1.p-1': no such point (valid for 's1': " + spline_names + ")"},
      {"s1.p", "'s1.p': no such point (valid for 's1': " + spline_names + ")"},
      {"s1.p3", "'s1.p3': no such point (valid for 's1': " + spline_names + ")"},
      {"origin.x", "unknown sketch entity 'origin'"},
      {"p1.at", "'p1.at': no such point (valid for 'p1': none (use the point id itself))"},
      {"L1", "'L1' is a line; use 'L1.start' or 'L1.end'"},
      {"c1", "'c1' is a curve; use 'c1.center'"},
      {"s1", "'s1' is a curve; use 's1.start' or 's1.end'"},
      {"a1.Start", "'a1.Start': no such point (valid for 'a1': start, end, center)"},
  };
  for (const auto& c : errors) {
    const auto r = resolve_point_ref(*sys, c.ref);
    ASSERT_FALSE(r) << c.ref;
    EXPECT_EQ(r.error(), c.message);
  }

  // An ellipse can stand in for a line: its axis from the centre to the major point. entities[4]
  // is e1, and points[1] is that major point.
  const auto axis = resolve_line_ref(*sys, "e1");
  ASSERT_TRUE(axis);
  EXPECT_EQ(axis->second.x.unknown, sys->entities[4].points[1].x);
  EXPECT_EQ(resolve_line_ref(*sys, "c1").error(), "'c1' is not a line");
  // A slot resolves to a line and an arc to a circle. An arc stores no radius of its own, so the
  // radius is described by two points.
  const auto slot_line = resolve_sketch_ref(*sys, "sl");
  ASSERT_TRUE(slot_line && std::holds_alternative<GeomLine>(*slot_line));
  const auto arc_circle = resolve_sketch_ref(*sys, "a1");
  ASSERT_TRUE(arc_circle && std::holds_alternative<GeomCircle>(*arc_circle));
  EXPECT_TRUE(std::holds_alternative<RadiusFromPoints>(std::get<GeomCircle>(*arc_circle).radius));
  EXPECT_TRUE(find_slot_width(*sys, "sl"));
  // The width belongs to the slot as a whole; a ref to one of its points does not find it.
  EXPECT_FALSE(find_slot_width(*sys, "sl.start"));
  EXPECT_FALSE(find_slot_width(*sys, "L1"));
}

TEST(SystemAssembly, ScaleAndOwners) {
  SketchInput box;
  box.entities = {line("l1", 0, 0, 3, 0), line("l2", 3, 0, 3, 4)};
  EXPECT_EQ(build(SketchInput{})->scale, 1.0);
  // The box around both lines is 3 by 4, and the scale is its diagonal, 5. An empty sketch falls
  // back to 1.
  EXPECT_EQ(build(box)->scale, 5.0);
  SketchInput dim12 = box;
  dim12.dimensions = {dim(DK::Length, {"l1"}, 12.0)};
  // A length larger than the diagonal raises the scale to 12. The angle of 90 below is no length
  // and leaves it at 5.
  EXPECT_EQ(build(dim12)->scale, 12.0);
  SketchInput angle = box;
  angle.dimensions = {dim(DK::Angle, {"l1", "l2"}, 90.0)};
  EXPECT_EQ(build(angle)->scale, 5.0);
  SketchInput reference = box;
  reference.dimensions = {dim(DK::Length, {"l1"}, 500.0, "r", true)};
  const auto ref_sys = build(reference);
  // A reference dimension is measured and not enforced. It still raises the scale and gets an
  // owner, but adds no equation.
  EXPECT_EQ(ref_sys->scale, 500.0);
  EXPECT_TRUE(ref_sys->equations.empty());
  ASSERT_EQ(ref_sys->owners.size(), 1u);

  SketchInput builtin;
  CircleEntity c{"c1", {0, 0}, 2};
  c.projected = ProjectedRef{};
  ArcEntity a{"a1", {0, 0}, {1, 0}, {0, 1}};
  a.projected = ProjectedRef{};
  builtin.entities = {c, a, EllipticalArcEntity{"e1", {0, 0}, {3, 0}, 1, {3, 0}, {0, 1}}};
  const auto sys = build(builtin);
  ASSERT_TRUE(sys) << sys.error();
  std::vector<std::string> labels;
  for (const auto& o : sys->owners) {
    labels.push_back(o.label);
    EXPECT_TRUE(o.internal);
  }
  // Owners follow the order of the entities, and an arc's own rule comes before its projection.
  // Internal ones carry no id of a user's constraint.
  EXPECT_EQ(labels, (std::vector<std::string>{"projected 'c1'", "arc 'a1'", "projected 'a1'", "elliptical arc 'e1'"}));
  std::vector<std::size_t> per_owner(sys->owners.size());
  for (const auto& e : sys->equations) ++per_owner[e.owner];
  // The projected circle pins centre x, centre y and radius. The arc needs one equation to keep
  // both ends at the same radius and six to pin its three points. The elliptical arc needs one for
  // each end to lie on the ellipse.
  EXPECT_EQ(per_owner, (std::vector<std::size_t>{3, 1, 6, 2}));
}

TEST(SystemAssembly, ErrorsInStepOrder) {
  SketchInput s;
  s.entities = {point("bad id", 0, 0)};
  // This dimension is wrong twice, by its expression and by its ref 'x'. The two errors turn up at
  // different steps.
  s.dimensions = {dim(DK::Length, {"x"}, "nope +")};
  EXPECT_TRUE(build_error(s).starts_with("invalid sketch entity id 'bad id'"));
  s.entities = {point("p1", 0, 0)};
  s.constraints = {con(CK::Parallel, {"p1", "p1"}, "c7")};
  // Dimension values come before constraints.
  EXPECT_TRUE(build_error(s).starts_with("dimension dimensions[0]: in expression")) << build_error(s);
  // With a valid value the bad constraint is found next, before the unknown ref. Refs of
  // dimensions are thus resolved after the constraints.
  s.dimensions = {dim(DK::Length, {"x"}, 1.0)};
  EXPECT_EQ(build_error(s), "constraint 'c7' (parallel): 'p1' is not a line");
  s.constraints.clear();
  EXPECT_EQ(build_error(s), "dimension dimensions[0]: unknown sketch entity 'x'");
}

}  // namespace
}  // namespace lv::part::solver
