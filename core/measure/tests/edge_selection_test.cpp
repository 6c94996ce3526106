/*
 * Pins down which edge ids resolve_edge_selector returns for a selector, and which error text it
 * gives when it can return none. The edges are written by hand as EdgeMeasurement values, so no
 * kernel body is involved. Two tables of cases run against one Fixture, which holds 16 edges,
 * their bounding box and a scope with r = 3. A last test uses two edges of its own to cover an
 * edge that has no sample points.
 */
#include "core/measure/edge_selection.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using lv::core::Point3;
using lv::measure::EdgeKind;
using lv::measure::EdgeMeasurement;
using lv::part::EdgeSelector;
using lv::part::ExprPoint3;
using Ids = std::vector<std::uint32_t>;

// The points a and b must differ, since equal ones divide 0 by 0 and give a NaN direction. The
// samples are just the two ends, so near has to measure to the segment between them: (10, 10, 5)
// lies on edge 11, while by end points alone it would be 5 away and tie with edge 2.
EdgeMeasurement line(std::uint32_t id, Point3 a, Point3 b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
  return {id, EdgeKind::Line, lv::core::Vector3{dx / n, dy / n, dz / n}, std::nullopt, {a, b}};
}

// Samples run in 45 degree steps, and the ninth repeats the first to close the loop. They lie at
// z_samples, the height that the plane rule sees.
EdgeMeasurement circle(std::uint32_t id, Point3 c, double r, double z_samples) {
  EdgeMeasurement e{id, EdgeKind::Circle, std::nullopt, r, {}};
  for (int i = 0; i <= 8; ++i) {
    const double a = i * 2.0 * 3.141592653589793 / 8;
    e.points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), z_samples});
  }
  return e;
}

// A 10 mm cube (edges 1..12, listed bottom, top, verticals; vertical 10 runs
// downwards) with a hole rim of radius 3 on the top (20), a rim of radius
// 2.99 on the bottom (21), an arc of radius 3.011 (22) and a vertical free
// curve whose chord is vertical (23).
struct Fixture {
  std::vector<EdgeMeasurement> edges;
  lv::measure::EdgeSelectionBox box{{0, 0, 0}, {10, 10, 10}};
  lv::part::ParameterScope scope;
  Fixture() {
    const double z[2] = {0, 10};
    // The order of the pushes fixes the ids the cases expect, and it settles ties for near, so new
    // edges belong at the end.
    std::uint32_t id = 1;
    for (double h : z) {
      edges.push_back(line(id++, {0, 0, h}, {10, 0, h}));
      edges.push_back(line(id++, {10, 0, h}, {10, 10, h}));
      edges.push_back(line(id++, {10, 10, h}, {0, 10, h}));
      edges.push_back(line(id++, {0, 10, h}, {0, 0, h}));
    }
    edges.push_back(line(id++, {0, 0, 0}, {0, 0, 10}));
    edges.push_back(line(id++, {10, 0, 10}, {10, 0, 0}));
    edges.push_back(line(id++, {10, 10, 0}, {10, 10, 10}));
    edges.push_back(line(id++, {0, 10, 0}, {0, 10, 10}));
    edges.push_back(circle(20, {5, 5, 0}, 3.0, 10.0));
    edges.push_back(circle(21, {5, 5, 0}, 2.99, 0.0));
    auto arc = circle(22, {5, 5, 0}, 3.011, 5.0);
    // Samples 0 to 2 cover 0 to 90 degrees. The kind stays Circle, so the arc still passes a
    // circle type rule.
    arc.points.resize(3);
    edges.push_back(arc);
    // Both ends share x = 5 and y = 1, but no direction is stored, which is why parallel Z must
    // leave this edge out.
    edges.push_back({23, EdgeKind::Curve, std::nullopt, std::nullopt, {{5, 1, 0}, {5.5, 1, 5}, {5, 1, 10}}});
    scope.values["r"] = 3.0;
  }
  auto resolve(const EdgeSelector& s) const { return lv::measure::resolve_edge_selector(s, edges, box, scope); }
};

ExprPoint3 pt(double x, double y, double z) { return {x, y, z}; }

TEST(EdgeSelection, RulesAndPicks) {
  using lv::part::AxisName;
  using lv::part::BoundsSide;
  using lv::part::EdgeType;
  struct Case {
    const char* name;
    EdgeSelector selector;
    Ids expected;
  };
  // Expected ids are in ascending order, whatever order the selector names them in. Radius r is
  // 3.0: 2.99 is 0.01 away and passes, 3.011 is 0.011 away and does not. A plane rule needs the
  // whole edge on the plane, so verticals 9 to 12, which merely touch z = 10, are not in max_z.
  // For the equidistant case, (5, 0, 5) is 5 from both edge 1 and edge 5, and edge 1 comes first.
  const Case cases[] = {
      {"all", {.all = true}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23}},
      {"parallel Z ignores the vertical curve, both senses", {.parallel = AxisName::Z}, {9, 10, 11, 12}},
      {"empty ids beside type are ignored", {.type = EdgeType::Line, .ids = Ids{}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"circle radius 3 takes 2.99 inclusive, not 3.011",
       {.type = EdgeType::Circle, .radius = lv::part::Expr(std::string("r"))}, {20, 21}},
      {"plane max_z takes the top rim", {.plane = BoundsSide::MaxZ}, {5, 6, 7, 8, 20}},
      {"plane min_x", {.plane = BoundsSide::MinX}, {4, 8, 9, 12}},
      {"two near points on one edge give it once",
       {.all = true, .near = std::vector{pt(5, -1, 0), pt(4, -0.5, 0)}}, {1}},
      {"near among candidates only", {.parallel = AxisName::Z, .near = std::vector{pt(5, 0, 0)}}, {9}},
      {"equidistant near point takes the earlier edge",
       {.parallel = AxisName::X, .near = std::vector{pt(5, 0, 5)}}, {1}},
      {"near and ids united and sorted",
       {.near = std::vector{pt(10, 10, 5)}, .ids = Ids{3, 1}}, {1, 3, 11}},
      {"ids failing the rules are skipped", {.type = EdgeType::Line, .ids = Ids{20, 2}}, {2}},
  };
  const Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = f.resolve(c.selector);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(EdgeSelection, Failures) {
  using lv::part::EdgeType;
  struct Case {
    const char* name;
    EdgeSelector selector;
    std::string expected;
  };
  const std::string empty = "empty edge selector: give at least one of all, parallel, type, plane, radius, near, ids";
  // A false all and empty lists count as not given, so they fail like an empty selector. The index
  // in edges.near[1] is zero-based and names the second point. "3 pass the filters" counts circles
  // 20, 21 and 22 before ids are applied: edge 1 exists but is a line, so nothing is left.
  const Case cases[] = {
      {"nothing", {}, empty},
      {"all false", {.all = false}, empty},
      {"empty ids", {.ids = Ids{}}, empty},
      {"empty near", {.near = std::vector<ExprPoint3>{}}, empty},
      {"bad radius before bad near",
       {.radius = lv::part::Expr(std::string("nope")), .near = std::vector{ExprPoint3{std::string("zz"), 0, 0}}},
       "edges.radius: in expression \"nope\": unknown name 'nope'"},
      {"bad near coordinate", {.all = true, .near = std::vector{pt(1, 1, 1), ExprPoint3{0, std::string("q"), 0}}},
       "edges.near[1]: in expression \"q\": unknown name 'q'"},
      {"id naming no edge even after a good pick", {.near = std::vector{pt(0, 0, 0)}, .ids = Ids{9999}},
       "edge id 9999 does not exist (body has 16 edges)"},
      {"existing straight id under a circle rule", {.type = EdgeType::Circle, .ids = Ids{1}},
       "edge selector matched no edges (body has 16 edges, 3 pass the filters)"},
      {"no candidates", {.radius = 50.0}, "edge selector matched no edges (body has 16 edges, 0 pass the filters)"},
  };
  const Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = f.resolve(c.selector);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
  }
}

// With no samples, edge 7 has no point off the plane and passes max_z, while edge 8 lies at z = 0
// below the box top at 1. For near, edge 7 offers no distance, so edge 8 wins however far away the
// point is.
TEST(EdgeSelection, EdgeWithoutSamplesPassesPlaneAndIsNeverNearest) {
  std::vector<EdgeMeasurement> edges{{7, EdgeKind::Curve, std::nullopt, std::nullopt, {}},
                                     line(8, {0, 0, 0}, {1, 0, 0})};
  const lv::measure::EdgeSelectionBox box{{0, 0, 0}, {1, 1, 1}};
  const lv::part::ParameterScope scope;
  auto top = lv::measure::resolve_edge_selector({.plane = lv::part::BoundsSide::MaxZ}, edges, box, scope);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, Ids{7});
  auto near = lv::measure::resolve_edge_selector({.near = std::vector{pt(100, 100, 100)}}, edges, box, scope);
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(*near, Ids{8});
}

}  // namespace
