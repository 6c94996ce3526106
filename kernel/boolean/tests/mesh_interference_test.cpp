#include <gtest/gtest.h>

#include <algorithm>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/polyline_construction.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

TEST(SegmentTrianglePoint, Cases) {
  const Point3 p0{0, 0, 0};
  const Point3 p1{2, 0, 0};
  const Point3 p2{0, 2, 0};
  const auto x = segment_triangle_point({0.5, 0.5, -1}, {0.5, 0.5, 1}, p0, p1, p2);
  ASSERT_TRUE(x);
  EXPECT_EQ(*x, (Point3{0.5, 0.5, 0}));
  // Outside the triangle, on one side of it, and a degenerate triangle.
  EXPECT_FALSE(segment_triangle_point({3, 3, -1}, {3, 3, 1}, p0, p1, p2));
  EXPECT_FALSE(segment_triangle_point({0.5, 0.5, 1}, {0.5, 0.5, 2}, p0, p1, p2));
  EXPECT_FALSE(segment_triangle_point({0.5, 0.5, -1}, {0.5, 0.5, 1}, p0, p1, {4, 0, 0}));
  // A segment lying in the triangle's plane: both heights compute to 0.
  EXPECT_FALSE(segment_triangle_point({0.1, 0.1, 0}, {1, 0.5, 0}, p0, p1, p2));
}

TEST(InterferenceSegments, CrossingTriangles) {
  // A horizontal triangle and a vertical one through it.
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto b = test::triangles_mesh({{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, {{0, 1, 2}});
  const auto s = interference_segments(a, b);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].first.x, 1.0, 1e-12);
  EXPECT_NEAR(s[0].second.x, 1.0, 1e-12);
  // B's section at z = 0 spans y in [-1/3, 7/3], A's at x = 1 y in [0, 3].
  EXPECT_NEAR(std::min(s[0].first.y, s[0].second.y), 0.0, 1e-12);
  EXPECT_NEAR(std::max(s[0].first.y, s[0].second.y), 7.0 / 3.0, 1e-12);
}

TEST(InterferenceSegments, NoSegmentCases) {
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  // Coplanar overlapping triangles.
  const auto coplanar = test::triangles_mesh({{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}, {{0, 1, 2}});
  EXPECT_TRUE(interference_segments(a, coplanar).empty());
  // A first mesh without positions.
  EXPECT_TRUE(interference_segments(mesh::IndexedMesh{}, a).empty());
  // Apart.
  const auto far = test::triangles_mesh({{10, 10, -1}, {11, 10, 1}, {10, 11, 1}}, {{0, 1, 2}});
  EXPECT_TRUE(interference_segments(a, far).empty());
}

TEST(InterferenceSegments, TouchingBoxesPass) {
  // The second triangle's box starts exactly where the first's ends (x = 4):
  // the box test passes, the exact test finds the touching corner twice.
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto b = test::triangles_mesh({{4, 0, -1}, {4, 0, 1}, {6, 0, 0}}, {{0, 1, 2}});
  const auto s = interference_segments(a, b);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].first, s[0].second);
}

TEST(InterferenceSegments, QuadsAndFansTakePart) {
  mesh::IndexedMesh a;
  a.positions = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  a.quads.push_back({mesh::StandardVertex{0, {}, {}}, {1, {}, {}}, {2, {}, {}}, {3, {}, {}}});
  const auto b = test::triangles_mesh({{2, -1, -1}, {2, 5, -1}, {2, 2, 3}}, {{0, 1, 2}});
  const auto polylines = construct_polylines(interference_segments(a, b));
  ASSERT_EQ(polylines.size(), 1u);
  for (const Point3& p : polylines[0]) EXPECT_NEAR(p.x, 2.0, 1e-12);
}

TEST(InterferenceSegments, BadCornerIsAFault) {
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 7}});
  const auto b = test::triangles_mesh({{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, {{0, 1, 2}});
  EXPECT_NE(test::fault_text([&] { (void)interference_segments(a, b); }), "no fault");
}

TEST(ConstructPolylines, WeldingAndChains) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::vector<std::size_t> lengths;
  };
  const Point3 a{1, 1, 1};
  const Point3 b{2, 1, 1};
  const Point3 c{3, 1, 1};
  const Case cases[] = {
      {"none", {}, {}},
      {"repeated and reversed", {{a, b}, {a, b}, {b, a}}, {2}},
      {"degenerate", {{a, a + core::Vector3{1e-6, 0, 0}}}, {}},
      {"chain in any order", {{b, c}, {a, b}}, {3}},
      {"closed ring", {{a, b}, {b, c}, {c, a}}, {4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = construct_polylines(k.segments);
    std::vector<std::size_t> lengths;
    for (const auto& p : out) lengths.push_back(p.size());
    EXPECT_EQ(lengths, k.lengths);
  }
  const auto ring = construct_polylines(std::vector<Segment>{{a, b}, {b, c}, {c, a}});
  EXPECT_EQ(ring[0].front(), ring[0].back());
}

TEST(ConstructPolylines, TwoEndsInOneCellRepeatAPoint) {
  // 1.5e-6 apart in x (more than 1e-6) but in one 2e-6 cell.
  const Point3 p{1.0000012, 5, 5};
  const Point3 q{1.0000027, 5, 5};
  ASSERT_EQ(grid_key(p), grid_key(q));
  const auto out = construct_polylines(std::vector<Segment>{{p, q}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<Point3>{p, p}));
}

TEST(ConstructPolylines, BranchPointSplitsTheChains) {
  // Three arms from one point: every arm once, every polyline through the
  // branch point's stored point, and no more than three polylines.
  const Point3 o{0, 0, 0};
  const std::vector<Segment> star{{o, {1, 0, 0}}, {o, {0, 1, 0}}, {{0, 0, 1}, o}};
  const auto out = construct_polylines(star);
  ASSERT_GE(out.size(), 2u);
  ASSERT_LE(out.size(), 3u);
  std::size_t edges = 0;
  for (const auto& p : out) {
    edges += p.size() - 1;
    EXPECT_NE(std::find(p.begin(), p.end(), o), p.end());
  }
  EXPECT_EQ(edges, 3u);
}

TEST(GridKey, CellsAndLimits) {
  EXPECT_EQ(grid_index(0.0), 0);
  // The cell around 0 spans (-3e-6, 1e-6).
  EXPECT_EQ(grid_index(-2.9e-6), 0);
  EXPECT_EQ(grid_index(0.9e-6), 0);
  EXPECT_EQ(grid_index(1.1e-6), 1);
  EXPECT_EQ(grid_index(-3.1e-6), -1);
  EXPECT_EQ(grid_index(std::nan("")), std::nullopt);
  EXPECT_EQ(grid_index(2e13), std::nullopt);
  EXPECT_EQ(grid_index(-2e13), std::nullopt);
  EXPECT_TRUE(grid_index(1.8e13));
  EXPECT_EQ(test::fault_text([] { (void)grid_key({0, std::nan(""), 0}); }),
            "coordinate cannot be quantised to the weld grid");
}

}  // namespace
}  // namespace lv::boolean
