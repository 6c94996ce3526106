#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/boolean/ray_direction.hpp"

namespace lv::boolean {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

TEST(PlaneFrame, AuxiliaryAxis) {
  // n x (1, 0, 0) while |n.x| < 0.9, n x (0, 1, 0) from 0.9 on.
  for (const double nx : {0.9, 0.8999}) {
    SCOPED_TRACE(nx);
    const Vector3 n{nx, std::sqrt(1 - nx * nx), 0.0};
    const PlaneFrame f = PlaneFrame::of({0, 0, 0}, n);
    const Vector3 aux = nx < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 u = core::normalize(core::cross(n, aux));
    EXPECT_EQ(f.u, u);
    EXPECT_EQ(f.v, core::cross(n, u));
  }
  const PlaneFrame f = PlaneFrame::of({1, 2, 3}, {0, 0, 1});
  const Point3 p{4, -1, 3};
  test::expect_near(f.lift(f.project(p)), p, 1e-15);
}

TEST(PolygonSignedArea, Orientation) {
  const std::vector<Point2> ccw{{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  EXPECT_EQ(polygon_signed_area(ccw), 2.0);
  const std::vector<Point2> cw(ccw.rbegin(), ccw.rend());
  EXPECT_EQ(polygon_signed_area(cw), -2.0);
  const double empty = polygon_signed_area({});
  EXPECT_EQ(empty, 0.0);
  EXPECT_TRUE(std::signbit(empty));
  const std::vector<Point2> one{{-3, 5}};
  EXPECT_FALSE(std::signbit(polygon_signed_area(one)));
}

TEST(ScanlineCrossings, VertexCases) {
  // A vertex at y = 1 on each kind of line.
  struct Case {
    const char* name;
    std::vector<Polygon2> polygons;
    double y;
    std::vector<double> crossings;
  };
  const Case cases[] = {
      // The boundary passes through (1, 1) from below to above: once there.
      {"passing through", {{{0, 0}, {1, 1}, {0, 2}, {-2, 0.5}}}, 1.0, {-2 + 2.0 * (0.5 / 1.5), 1.0}},
      // Touching from above (larger y) at (1, 1): twice there.
      {"touching from above", {{{0, 3}, {1, 1}, {2, 3}}}, 1.0, {1.0, 1.0}},
      // Touching from below: not at all.
      {"touching from below", {{{0, 0}, {1, 1}, {2, 0}}}, 1.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = scanline_crossings(c.polygons, 1, c.y);
    ASSERT_EQ(x.size(), c.crossings.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.crossings[i], 1e-12);
  }
  // Sorted whatever the polygons' order.
  const std::vector<Polygon2> two{{{5, 0}, {6, 0}, {6, 2}}, {{0, 0}, {1, 0}, {1, 2}}};
  const auto x = scanline_crossings(two, 1, 1.0);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  EXPECT_EQ(x.size(), 4u);
  // Lines of constant x.
  EXPECT_EQ(scanline_crossings(two, 0, 0.5), (std::vector<double>{0.0, 1.0}));
}

// The spans of a square ring (side 12, a hole from 4 to 8 each way): lines
// of constant y first, then of constant x, each line's stretches inside the
// ring in order, the lines through the hole split in two. A polygon set
// without width has no spans.
TEST(ScanlineSpans, InsideStretchesLineByLine) {
  const std::vector<Polygon2> ring{{{0, 0}, {12, 0}, {12, 12}, {0, 12}}, {{4, 4}, {4, 8}, {8, 8}, {8, 4}}};
  const std::vector<ScanSpan> spans = scanline_spans(ring, 6);
  std::size_t through_hole = 0;
  int axis = 1;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const ScanSpan& s = spans[i];
    SCOPED_TRACE(testing::Message() << "span " << i << " axis " << s.axis << " at " << s.value);
    EXPECT_LE(s.axis, axis);
    axis = s.axis;
    const bool hole = s.value > 4 && s.value < 8;
    if (hole) ++through_hole;
    const bool first_half = s.from == 0.0;
    EXPECT_EQ(s.from, first_half ? 0.0 : 8.0);
    EXPECT_EQ(s.to, hole ? (first_half ? 4.0 : 12.0) : 12.0);
  }
  // Two of each six lines pass through the hole, each in two spans.
  EXPECT_EQ(through_hole, 8u);
  EXPECT_EQ(spans.size(), 16u);
  EXPECT_TRUE(scanline_spans(std::vector<Polygon2>{{{0, 0}, {1, 0}, {2, 0}}}, 6).empty());
}

TEST(PolygonInteriorPoint, SquareSideTen) {
  const Polygon2 ccw{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Polygon2> set{ccw};
  // The first candidate is the edge along y = 0; 0.001 * 10 < 4 * tol, so
  // the trial lies 0.04 to its left (inside for counter-clockwise).
  const auto p = polygon_interior_point(set, 0.01);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 5.0, 1e-15);
  EXPECT_NEAR(p->y, 0.04, 1e-15);
  // Clockwise: the left trial is outside, s = -0.001 wins, again inside.
  const std::vector<Polygon2> cw{Polygon2(ccw.rbegin(), ccw.rend())};
  const auto q = polygon_interior_point(cw, 0.01);
  ASSERT_TRUE(q);
  // The longest edges tie; the first in order is (0, 10) -> (10, 10).
  EXPECT_NEAR(q->x, 5.0, 1e-15);
  EXPECT_NEAR(q->y, 10 - 0.04, 1e-12);
}

TEST(PolygonInteriorPoint, RingAndTinyEdges) {
  // A ring: the first accepted point lies beside the longest edge on the
  // ring's side, never in the hole.
  const std::vector<Polygon2> ring{{{0, 0}, {12, 0}, {12, 10}, {0, 10}}, {{4, 4}, {4, 6}, {8, 6}, {8, 4}}};
  const auto p = polygon_interior_point(ring, 0.01);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point2{6, 0.04}));
  // Every edge shorter than the tolerance: none.
  const std::vector<Polygon2> tiny{{{0, 0}, {0.001, 0}, {0.001, 0.001}}};
  EXPECT_FALSE(polygon_interior_point(tiny, 0.01));
}

// Triangles on a side of 10 whose far corner, over 7 along it, stands h off
// it, at a tolerance of 0.01: the trials beside the edges (4 tol out) miss
// those under some 6 tol high, and the middle of the chord across from the
// long side's middle (5 h / 7 long) is clear of every edge by tol where
// that chord is 2 tol long. A little narrower, the widest scan-line span
// still finds the one place clear by tol (h = 0.025: the incircle's radius
// is 0.0125); where no point is a tolerance from all three sides, nothing
// is found.
TEST(PolygonInteriorPoint, TrianglesNarrowerThanTheTrialsReach) {
  constexpr double tol = 0.01;
  const struct {
    double h;
    bool found;
  } cases[] = {{0.1, true}, {0.03, true}, {0.025, true}, {0.015, false}, {0.005, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "h = " << c.h);
    const Polygon2 ccw{{0, 0}, {10, 0}, {7, c.h}};
    for (const Polygon2& triangle : {ccw, Polygon2(ccw.rbegin(), ccw.rend())}) {
      const std::vector<Polygon2> set{triangle};
      const auto p = polygon_interior_point(set, tol);
      ASSERT_EQ(p.has_value(), c.found);
      if (!p) continue;
      // Inside: on the left of every side walked counter-clockwise, by tol.
      for (std::size_t i = 0; i < 3; ++i) {
        const Point2 a = ccw[i];
        const Point2 b = ccw[(i + 1) % 3];
        const double left = ((b.x - a.x) * (p->y - a.y) - (b.y - a.y) * (p->x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
        EXPECT_GE(left, tol);
      }
    }
  }
}

// A wedge from the point (0, 0) to a base of width w at x = 10, its sides
// divided into chords of 0.5 up to x = 5 and of 0.1 beyond, so that the
// sixteen longest chords all lie where the wedge is narrower than 0.05:
// beside none of them is a point a tolerance (0.01) clear of both sides.
// A wedge 0.1 wide at its base has such points towards the base, and the
// scan lines find one; one 0.015 wide has none anywhere.
TEST(PolygonInteriorPoint, RegionTaperingToAPointFromItsLongestChords) {
  const double tol = 0.01;
  for (const double w : {0.1, 0.015}) {
    SCOPED_TRACE(w);
    std::vector<double> xs;
    for (int k = 0; k < 10; ++k) xs.push_back(0.5 * k);
    for (int k = 0; k <= 50; ++k) xs.push_back(5.0 + 0.1 * k);
    Polygon2 wedge;
    for (const double x : xs) wedge.push_back({x, -0.5 * w * x / 10.0});
    for (auto x = xs.rbegin(); x + 1 != xs.rend(); ++x) wedge.push_back({*x, 0.5 * w * *x / 10.0});
    const std::vector<Polygon2> set{wedge};
    const auto p = polygon_interior_point(set, tol);
    if (w < 2 * tol) {
      EXPECT_FALSE(p);
      continue;
    }
    ASSERT_TRUE(p);
    EXPECT_LT(std::abs(p->y), 0.5 * w * p->x / 10.0 - tol);
    EXPECT_LT(p->x, 10.0 - tol);
  }
}

// The ray directions are the division hash pair of the shifted point: the
// same bits as the sums written out step by step.
TEST(RayDirection, BitIdenticalToTheSineHash) {
  const auto fract = [](double v) { return v - std::floor(v); };
  const auto coordinate = [&](double c) {
    return fract(std::sin(c * 61.909685033545934 + 8.436303256302796) * 220.6786200836378);
  };
  const auto pair = [&](double a, double b) {
    return fract(std::sin(a * 68.94807014710901 + b * 9.784225605373198) * 81.49907289737997);
  };
  for (const Point3 p : {Point3{0.3, -1.7, 2.25}, Point3{-12.5, 0, 1e3}, Point3{1e-9, 7, -0.0}}) {
    for (int k = 0; k < 5; ++k) {
      const double x = p.x + 0.37 * k;
      const double y = p.y + 0.11 * k;
      const double z = p.z + 0.23 * k;
      const double a1 = coordinate(y);
      const double a2 = coordinate(z);
      const double b1 = pair(a2, a1);
      const double a3 = coordinate(x);
      const double b2 = pair(a3, a2);
      const double b3 = pair(a1, a3);
      const double u =
          fract(std::sin(b3 * 2.0948068876946224 + (b2 * 67.78141684128485 + b1 * 98.54090184430027)) *
                280.4659654793662);
      const double w =
          fract(std::sin(b3 * 49.45405453340679 + (b2 * 20.629869323489913 + b1 * 31.298218789251166)) *
                65.41804793662531);
      const double theta = 6.283185307179586 * u;
      const double dz = 2 * w - 1;
      const double r = std::sqrt(1 - dz * dz);
      const Vector3 d = ray_direction(p, k);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(d.x), std::bit_cast<std::uint64_t>(r * std::cos(theta)));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(d.y), std::bit_cast<std::uint64_t>(r * std::sin(theta)));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(d.z), std::bit_cast<std::uint64_t>(dz));
    }
  }
}

TEST(FacePlane, PlanarFormsWithOrientation) {
  const topology::SharedCell<geometry::Surface> plane(test::plane({1, 2, 3}, {2, 0, 0}, {0, 3, 0}));
  const auto up = face_plane(plane, true);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->origin, (Point3{1, 2, 3}));
  EXPECT_EQ(up->normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(face_plane(plane, false)->normal, (Vector3{0, 0, -1}));
  const topology::SharedCell<geometry::Surface> ball(test::sphere({0, 0, 0}, 1));
  EXPECT_FALSE(face_plane(ball, true));
}

}  // namespace
}  // namespace lv::boolean
