// The loop builder on polylines laid out by hand on a plane, a ring (a
// cylinder whose u is the angle), a cone with its apex at v = 0 and a
// sphere (u polar, v longitude).

#include "kernel/meshing/face_boundary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_triangulation.hpp"

namespace lv::core {
// Readable failure messages for (u, v) pairs; internal to this test.
static void PrintTo(const Point2& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace lv::core

namespace lv::meshing {
namespace {

using lv::core::kTwoPi;
using lv::core::kPi;

geometry::Surface revolved(core::Point3 a, core::Point3 b) {
  // orientation false: u is the revolution angle, v the line parameter.
  return geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{a, b}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
      core::Matrix4::identity(), false};
}

const geometry::Surface kPlane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const geometry::Surface kRing = revolved({1, 0, 0}, {1, 0, 1});
const geometry::Surface kCone = revolved({0, 0, 1}, {1, 0, 0});
const geometry::Surface kBoundarySphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};

ParameterPoint at(const geometry::Surface& s, double u, double v) {
  const core::Point3 x = geometry::surface_subs(s, u, v);
  return {u, v, x.x, x.y, x.z};
}

ParameterPolyline line_of(const geometry::Surface& s, const std::vector<core::Point2>& uvs) {
  ParameterPolyline out;
  for (const auto& q : uvs) out.push_back(at(s, q.x, q.y));
  return out;
}

// A circle at constant `across` running along u (ring, cone) from u0 by
// `turn` in `steps` steps.
ParameterPolyline u_circle(const geometry::Surface& s, double across, double u0, double turn, int steps) {
  std::vector<core::Point2> uvs;
  for (int i = 0; i <= steps; ++i) uvs.push_back({u0 + turn * i / steps, across});
  return line_of(s, uvs);
}

bool is_corner(const ParameterPoint& p, double u0, double u1, double v0, double v1) {
  return (p.u == u0 || p.u == u1) && (p.v == v0 || p.v == v1);
}

// The rectangle corners a loop passes, each once.
std::vector<core::Point2> corners_of(const BoundaryLoop& loop, double u0, double u1, double v0, double v1) {
  std::vector<core::Point2> out;
  for (const auto& p : loop) {
    if (!is_corner(p, u0, u1, v0, v1)) continue;
    if (out.empty() || out.back().x != p.u || out.back().y != p.v) out.push_back({p.u, p.v});
  }
  return out;
}

void expect_loop_on_surface(const geometry::Surface& s, const BoundaryLoop& loop) {
  for (const auto& p : loop) {
    const core::Point3 x = geometry::surface_subs(s, p.u, p.v);
    EXPECT_LT(core::magnitude(x - core::Point3{p.x, p.y, p.z}), 1e-9) << "at (" << p.u << ", " << p.v << ")";
  }
}

// How far a loop reaches along v.
double v_span(const BoundaryLoop& loop) {
  const auto [lo, hi] =
      std::minmax_element(loop.begin(), loop.end(), [](const auto& a, const auto& b) { return a.v < b.v; });
  return hi->v - lo->v;
}

TEST(PeriodicAxis, AnglesAndRanges) {
  const PeriodicAxis polar = periodic_axis(kBoundarySphere, ParamAxis::U);
  const PeriodicAxis longitude = periodic_axis(kBoundarySphere, ParamAxis::V);
  EXPECT_FALSE(polar.periodic);
  EXPECT_TRUE(polar.bounded);
  EXPECT_EQ(polar.end, kPi);
  EXPECT_TRUE(longitude.periodic);
  EXPECT_EQ(longitude.period, kTwoPi);
  EXPECT_EQ(longitude.end, kTwoPi);
  EXPECT_TRUE(periodic_axis(kRing, ParamAxis::U).periodic);
  EXPECT_FALSE(periodic_axis(kRing, ParamAxis::V).periodic);
  EXPECT_FALSE(periodic_axis(kPlane, ParamAxis::U).periodic);
}

TEST(FullPeriod, LoopsAndChainsThatGoOnceAround) {
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}};
  const auto closed_u = [](const geometry::Surface& s, double turn, double wobble) {
    ParameterPolyline p = u_circle(s, 0.5, 0.0, turn, 8);
    p[3].v += wobble;
    p.push_back(p.front());
    return p;
  };
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    ParameterPolyline points;
    bool chain;
    std::optional<FullPeriod> expected;
  };
  const Case cases[] = {
      {"three quarters of a turn", &kRing, closed_u(kRing, 4.7124, 0.0), false, FullPeriod{ParamAxis::U, kTwoPi}},
      {"short of three quarters", &kRing, closed_u(kRing, 4.7123, 0.0), false, std::nullopt},
      {"other coordinate varies", &kRing, closed_u(kRing, 6.0, 2e-6), false, std::nullopt},
      {"not an angle", &kPlane, closed_u(kPlane, 6.0, 0.0), false, std::nullopt},
      {"three points", &kRing, line_of(kRing, {{0, 0.5}, {5, 0.5}, {0, 0.5}}), false, std::nullopt},
      {"ends apart", &kRing, u_circle(kRing, 0.5, 0.0, kTwoPi, 8), false, std::nullopt},
      {"chain of two points", &kRing, line_of(kRing, {{0, 0.5}, {kTwoPi, 0.5}}), true,
       FullPeriod{ParamAxis::U, kTwoPi}},
      {"torus: u before v", &torus, line_of(torus, {{0, 1}, {kTwoPi, 1}}), true, FullPeriod{ParamAxis::U, kTwoPi}},
      {"torus: v", &torus, line_of(torus, {{1, 0}, {1, kTwoPi}}), true, FullPeriod{ParamAxis::V, kTwoPi}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.chain ? full_period_chain(c.points, *c.surface) : full_period_loop(c.points, *c.surface);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RebasePeriodicLoop, WalksFromTheStartAndRefusesWhatItCannotWalk) {
  // u: 6.2, 0.05, 0.05, 6.2 and the closing point.
  const ParameterPolyline loop = line_of(kRing, {{6.2, 0.2}, {0.05, 0.2}, {0.05, 0.4}, {6.2, 0.4}, {6.2, 0.2}});
  const PeriodicAxis axis = periodic_axis(kRing, ParamAxis::U);
  SurfacePointCache cache(kRing);
  const auto from1 = rebase_periodic_loop(loop, cache, ParamAxis::U, axis, 1);
  ASSERT_TRUE(from1.has_value());
  ASSERT_EQ(from1->points.size(), 4u);
  EXPECT_EQ(from1->points[0].u, 0.05);
  EXPECT_NEAR(from1->points[2].u, 6.2 - kTwoPi, 1e-12);
  EXPECT_NEAR(from1->span, 0.05 - (6.2 - kTwoPi), 1e-12);
  EXPECT_EQ(from1->points[2].v, 0.4);
  // The closing point is never a start, and a coordinate that is not finite
  // spoils every walk.
  EXPECT_FALSE(rebase_periodic_loop(loop, cache, ParamAxis::U, axis, 4).has_value());
  ParameterPolyline broken = loop;
  broken[2].u = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(rebase_periodic_loop(broken, cache, ParamAxis::U, axis, 0).has_value());
}

TEST(BuildBoundaryLoops, SeamStraddlingLoopIsWalkedFromTheBestStart) {
  const ParameterPolyline loop = line_of(kRing, {{6.2, 0.2}, {0.05, 0.2}, {0.05, 0.4}, {6.2, 0.4}, {6.2, 0.2}});
  // The walk the builder must pick: the smallest span, the earliest start
  // among equal ones.
  SurfacePointCache cache(kRing);
  const PeriodicAxis axis = periodic_axis(kRing, ParamAxis::U);
  std::optional<RebasedLoop> best;
  for (std::size_t m = 0; m + 1 < loop.size(); ++m) {
    auto c = rebase_periodic_loop(loop, cache, ParamAxis::U, axis, m);
    if (c && (!best || c->span < best->span)) best = c;
  }
  ASSERT_TRUE(best.has_value());
  const BoundaryLoops result = build_boundary_loops({loop}, kRing, 0.01);
  ASSERT_EQ(result.loops.size(), 1u);
  const BoundaryLoop& got = result.loops[0];
  // Closed again, then its closing copy dropped as a closed loop.
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].u, best->points[i].u);
    EXPECT_EQ(got[i].v, best->points[i].v);
  }
  EXPECT_LE(result.uv_max.x - result.uv_min.x, kTwoPi + 1e-6);
  EXPECT_NEAR(result.uv_max.x - result.uv_min.x, 0.05 - (6.2 - kTwoPi), 1e-12);
  expect_loop_on_surface(kRing, got);
  EXPECT_GT(loop_signed_area(got), 0.0);
}

TEST(BuildBoundaryLoops, LoopsThatNeedOrGetNoRepairKeepTheirPoints) {
  struct Case {
    const char* name;
    ParameterPolyline input;
    std::size_t kept;  // points of the first loop, taken unchanged from the input
  };
  const Case cases[] = {
      {"no jump, span within a period", line_of(kRing, {{1, 0.2}, {2, 0.2}, {2, 0.4}, {1, 0.4}, {1, 0.2}}), 4},
      // Not repaired although it jumps across the seam (so does a loop of
      // three points, a two-point loop once closed: LoopAlongOneLineEnclosesNothing).
      {"ends 0.0005 apart", line_of(kRing, {{6.2, 0.2}, {0.05, 0.2}, {0.05, 0.4}, {6.2, 0.4}, {6.2, 0.2005}}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops result = build_boundary_loops({c.input}, kRing, 0.01);
    ASSERT_FALSE(result.loops.empty());
    BoundaryLoop got = result.loops[0];
    ASSERT_EQ(got.size(), c.kept);
    // Orientation may have reversed it.
    if (got[0] != c.input[0]) std::reverse(got.begin(), got.end());
    for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(got[i], c.input[i]) << "point " << i;
  }
}

TEST(BuildBoundaryLoops, CircleOnceAroundIsCutAtTheSeam) {
  // A circle at v = 0.5 delivered closed in two ways; each becomes the chain
  // from seam to seam, then closed around the rectangle above it.
  struct Case {
    const char* name;
    std::vector<double> us;
    std::vector<double> chain;
  };
  const Case cases[] = {
      {"0 .. 6", {0, 1, 2, 3, 4, 5, 6, 0}, {0, 1, 2, 3, 4, 5, 6, kTwoPi}},
      {"3 .. 6, 0.2 .. 3", {3, 4, 5, 6, 0.2, 1, 2, 3}, {0, 0.2, 1, 2, 3, 4, 5, 6, kTwoPi}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<core::Point2> uvs;
    for (const double u : c.us) uvs.push_back({u, 0.5});
    const BoundaryLoops result = build_boundary_loops({line_of(kRing, uvs)}, kRing, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& loop = result.loops[0];
    ASSERT_GT(loop.size(), c.chain.size());
    for (std::size_t i = 0; i < c.chain.size(); ++i) {
      EXPECT_EQ(loop[i].u, c.chain[i]) << "point " << i;
      EXPECT_EQ(loop[i].v, 0.5);
    }
    EXPECT_EQ(corners_of(loop, 0, kTwoPi, 0, 1), (std::vector<core::Point2>{{kTwoPi, 1}, {0, 1}}));
    EXPECT_EQ(loop.back().u, 0.0);
    EXPECT_EQ(loop.back().v, 0.5);
    expect_loop_on_surface(kRing, loop);
    EXPECT_NEAR(loop_signed_area(loop), 2 * kTwoPi * 0.5, 1e-9);
  }
}

TEST(BuildBoundaryLoops, BandOfTwoCirclesIsOneLoopJoinedAlongTheSeam) {
  // The circles as the projection delivers them: each once around, its last
  // point one period from its first. The band runs counter-clockwise when
  // its lower border runs +u.
  struct Case {
    const char* name;
    double lower_v;
    double upper_v;
  };
  const Case cases[] = {{"counter-clockwise", 0.2, 0.8}, {"clockwise, reversed", 0.8, 0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterPolyline a = u_circle(kRing, c.lower_v, 0.0, kTwoPi, 16);
    const ParameterPolyline b = u_circle(kRing, c.upper_v, kTwoPi, -kTwoPi, 16);
    const BoundaryLoops result = build_boundary_loops({a, b}, kRing, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& loop = result.loops[0];
    EXPECT_NEAR(loop_signed_area(loop), 2 * kTwoPi * 0.6, 1e-9);
    EXPECT_EQ(result.uv_min.x, 0.0);
    EXPECT_EQ(result.uv_max.x, kTwoPi);
    EXPECT_EQ(result.uv_min.y, 0.2);
    EXPECT_EQ(result.uv_max.y, 0.8);
    expect_loop_on_surface(kRing, loop);
    // Each circle's points appear once, in order along the band.
    std::size_t lower = 0;
    for (const auto& p : loop) lower += p.v == 0.2 ? 1 : 0;
    EXPECT_GE(lower, 17u);
  }
}

TEST(BuildBoundaryLoops, TwoOpenChainsAreAlignedAndJoined) {
  // Two chains that do not go around: laid next to each other by whole
  // turns (angle u of the ring) or by range lengths (the plane's u over
  // [0, 1]), the second turned to run against the first, and joined into
  // one rectangle.
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    ParameterPolyline a;
    ParameterPolyline b;
    core::Point2 uv_min;
    core::Point2 uv_max;
  };
  const Case cases[] = {
      {"ring, a period apart", &kRing, line_of(kRing, {{0.5, 0.2}, {1.5, 0.2}, {2.5, 0.2}}),
       line_of(kRing, {{2.5 + kTwoPi, 0.8}, {0.5 + kTwoPi, 0.8}}), {0.5, 0.2}, {2.5, 0.8}},
      {"ring, running the same way", &kRing, line_of(kRing, {{0.5, 0.2}, {2.5, 0.2}}),
       line_of(kRing, {{0.5 - kTwoPi, 0.8}, {2.5 - kTwoPi, 0.8}}), {0.5, 0.2}, {2.5, 0.8}},
      {"plane, a range length off", &kPlane, line_of(kPlane, {{1.25, 0.25}, {1.75, 0.25}}),
       line_of(kPlane, {{1.75, 0.75}, {1.25, 0.75}}), {0.25, 0.25}, {0.75, 0.75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops result = build_boundary_loops({c.a, c.b}, *c.surface, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    EXPECT_EQ(result.uv_min, c.uv_min);
    EXPECT_EQ(result.uv_max, c.uv_max);
    const double area = 2 * (c.uv_max.x - c.uv_min.x) * (c.uv_max.y - c.uv_min.y);
    EXPECT_NEAR(loop_signed_area(result.loops[0]), area, 1e-9);
  }
}

// The pairs of segments of a closed loop that cross properly, each end of
// either strictly on its own side of the other (a loop that crosses itself
// bounds no domain).
std::size_t loop_crossings(const BoundaryLoop& loop) {
  const auto side = [](const ParameterPoint& a, const ParameterPoint& b, const ParameterPoint& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
  };
  const std::size_t n = loop.size();
  std::size_t crossings = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const ParameterPoint& a = loop[i];
    const ParameterPoint& b = loop[(i + 1) % n];
    for (std::size_t j = i + 2; j < n; ++j) {
      if ((j + 1) % n == i) continue;
      const ParameterPoint& c = loop[j];
      const ParameterPoint& d = loop[(j + 1) % n];
      if (side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0) ++crossings;
    }
  }
  return crossings;
}

TEST(BuildBoundaryLoops, BandAroundAPoleBetweenChainsCutAtDifferentLines) {
  // A sphere face around the pole u = pi between a wavy outer wire and a
  // wavy hole, each once around in v: the outer chain carried without a jump
  // from the vertex it starts at (v0 + 2 pi down to v0), the hole cut at its
  // own line. Joined as they came, a joining segment ran along the band
  // across the hole's chain, and the loop held a part of the sphere beside
  // the face (a ball's piece with a cap cut out of it was meshed 0.13 too
  // large in 4.61). The hole now starts at its point nearest the outer's
  // start. The band's area is 2 pi (2.9 - 2.3): the waves sum to nothing
  // over a period of even steps.
  constexpr int kSteps = 64;
  const auto chain = [](double u0, double wave, int harmonic, double v0, double turn) {
    std::vector<core::Point2> uvs;
    for (int i = 0; i <= kSteps; ++i) {
      const double v = v0 + turn * i / kSteps;
      uvs.push_back({u0 + wave * std::sin(harmonic * v), v});
    }
    return line_of(kBoundarySphere, uvs);
  };
  struct Case {
    const char* name;
    double outer_start;
    double hole_start;
  };
  const Case cases[] = {
      {"outer between the hole's points", 2.649, 0.0},
      {"outer on a point of the hole", kTwoPi * 10 / kSteps, 0.0},
      {"both off the seam", 2.649, 1.0},
      {"the hole's line on the outer", 0.0, 2.649},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterPolyline outer = chain(2.3, 0.5, 1, c.outer_start + kTwoPi, -kTwoPi);
    const ParameterPolyline hole = chain(2.9, 0.15, 2, c.hole_start, kTwoPi);
    const BoundaryLoops result = build_boundary_loops({outer, hole}, kBoundarySphere, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    EXPECT_NEAR(loop_signed_area(result.loops[0]), 2 * kTwoPi * 0.6, 1e-9);
    EXPECT_EQ(loop_crossings(result.loops[0]), 0u);
    expect_loop_on_surface(kBoundarySphere, result.loops[0]);
  }
}

TEST(BuildBoundaryLoops, SlantedSeamIsTheSamePointsOnBothSides) {
  // A band between a circle and a wavy chain that starts one radian further
  // on: the wave is walked from its point nearest the circle's start line
  // (the fourth, 1 + 2 pi - 3 pi / 8), and the two joining segments are the
  // same short helix one period apart, and carry the same points, so the
  // mesh closes across the seam.
  const ParameterPolyline a = u_circle(kRing, 0.2, 0.0, kTwoPi, 16);
  std::vector<core::Point2> wave;
  for (int i = 0; i <= 16; ++i) {
    const double u = 1.0 + kTwoPi - kTwoPi * i / 16;
    wave.push_back({u, 0.6 + 0.1 * std::sin(u)});
  }
  const BoundaryLoops result = build_boundary_loops({a, line_of(kRing, wave)}, kRing, 0.001);
  ASSERT_EQ(result.loops.size(), 1u);
  const BoundaryLoop& loop = result.loops[0];
  EXPECT_GT(loop_signed_area(loop), 0.0);
  // The segment after the circle starts at its last point and runs up to
  // the wave; the closing segment runs from the wave down to the start.
  std::size_t up_end = a.size();
  while (up_end < loop.size() && loop[up_end].u != wave[3].x) ++up_end;
  const BoundaryLoop up(loop.begin() + static_cast<std::ptrdiff_t>(a.size()),
                        loop.begin() + static_cast<std::ptrdiff_t>(up_end + 1));
  ASSERT_GT(up.size(), 2u);
  ASSERT_GE(loop.size(), up.size());
  const BoundaryLoop down(loop.end() - static_cast<std::ptrdiff_t>(up.size()), loop.end());
  for (std::size_t i = 0; i < up.size(); ++i) {
    const auto& p = up[i];
    const auto& q = down[down.size() - 1 - i];
    EXPECT_EQ(p.u - kTwoPi, q.u) << "point " << i;
    EXPECT_EQ(p.v, q.v) << "point " << i;
    EXPECT_EQ((core::Point3{p.x, p.y, p.z}), (core::Point3{q.x, q.y, q.z})) << "point " << i;
  }
}

TEST(FindPoleLine, TheSecantLandsOnTheConeApex) {
  // |Su| is the distance from the axis: 0.5 at v = 0.5, 1.5 one step up,
  // and 0.5 again one step down (the line goes through the axis).
  const auto up = find_pole_line(ParamAxis::U, 0.0, 0.5, 0.5, kCone, 1.0);
  ASSERT_TRUE(up.has_value());
  EXPECT_NEAR(up->pole, 0.0, 1e-12);
  EXPECT_NEAR(up->distance, 0.5, 1e-12);
  EXPECT_LE(up->derivative_length, 1e-6);
  EXPECT_FALSE(find_pole_line(ParamAxis::U, 0.0, 0.5, 0.5, kCone, -1.0).has_value());
  // On a sphere one polar range away the longitude derivative is the same:
  // no slope, no pole.
  EXPECT_FALSE(find_pole_line(ParamAxis::V, 0.0, 1.0, std::sin(1.0), kBoundarySphere, kPi).has_value());
}

TEST(BuildBoundaryLoops, LoneCircleClosedThroughAPoleOrAroundTheRectangle) {
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    ParameterPolyline chain;
    std::size_t loops;
    core::Point2 uv_min;
    core::Point2 uv_max;
  };
  std::vector<core::Point2> latitude;
  for (int i = 0; i <= 16; ++i) latitude.push_back({1.0, kTwoPi * i / 16});
  const Case cases[] = {
      // The apex line v = 0 found by the secant closes the cone face below.
      {"cone apex", &kCone, u_circle(kCone, 0.5, 0.0, kTwoPi, 16), 1, {0, 0}, {kTwoPi, 0.5}},
      // No pole found on the sphere: around the rectangle, through the
      // pole line u = 0 at the side to the left of +v.
      {"sphere cap", &kBoundarySphere, line_of(kBoundarySphere, latitude), 1, {0, 0}, {1, kTwoPi}},
      // A chain on the apex itself closes along its own line; the loop has
      // no area, so the rectangle is added as the outer loop.
      {"degenerate chain", &kCone, u_circle(kCone, 0.0, 0.0, kTwoPi, 16), 2, {0, 0}, {kTwoPi, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops result = build_boundary_loops({c.chain}, *c.surface, 0.01);
    ASSERT_EQ(result.loops.size(), c.loops);
    EXPECT_EQ(result.uv_min, c.uv_min);
    EXPECT_EQ(result.uv_max, c.uv_max);
    EXPECT_GT(loop_signed_area(result.loops.back()), 0.0);
    for (const auto& loop : result.loops) expect_loop_on_surface(*c.surface, loop);
  }
  const BoundaryLoops degenerate = build_boundary_loops({u_circle(kCone, 0.0, 0.0, kTwoPi, 16)}, kCone, 0.01);
  for (const auto& p : degenerate.loops[0]) EXPECT_EQ(p.v, 0.0);
  EXPECT_EQ(corners_of(degenerate.loops[1], 0, kTwoPi, 0, 1),
            (std::vector<core::Point2>{{0, 0}, {kTwoPi, 0}, {kTwoPi, 1}, {0, 1}, {0, 0}}));
}

TEST(BuildBoundaryLoops, LoneOpenChainClosedThroughTheCornersToItsLeft) {
  struct Case {
    const char* name;
    core::Point2 from;
    core::Point2 to;
    std::vector<core::Point2> corners;
  };
  const Case cases[] = {
      {"+u", {0.2, 0.5}, {0.8, 0.5}, {{1, 1}, {0, 1}}},
      {"-u", {0.8, 0.5}, {0.2, 0.5}, {{0, 0}, {1, 0}}},
      {"+v", {0.5, 0.2}, {0.5, 0.8}, {{0, 1}, {0, 0}}},
      {"-v", {0.5, 0.8}, {0.5, 0.2}, {{1, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops result = build_boundary_loops({line_of(kPlane, {c.from, c.to})}, kPlane, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& loop = result.loops[0];
    EXPECT_EQ(corners_of(loop, 0, 1, 0, 1), c.corners);
    // Chain, then three segments of two points each on the flat plane.
    ASSERT_EQ(loop.size(), 8u);
    EXPECT_EQ(loop.front().u, c.from.x);
    EXPECT_EQ(loop.back().u, c.from.x);
    EXPECT_EQ(loop.back().v, c.from.y);
    EXPECT_GT(loop_signed_area(loop), 0.0);
  }
  // Ends that give no direction (here not numbers at all): the chain is
  // dropped and the rectangle bounds the face.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BoundaryLoops dropped =
      build_boundary_loops({line_of(kPlane, {{nan, 0.5}, {0.5, 0.5}, {0.9, 0.9}, {nan, 0.5}})}, kPlane, 0.01);
  ASSERT_EQ(dropped.loops.size(), 1u);
  EXPECT_EQ(corners_of(dropped.loops[0], 0, 1, 0, 1).size(), 5u);
}

TEST(BuildBoundaryLoops, ClosureDistanceAndOpenChainCounts) {
  const auto triangle = [](double gap) {
    return line_of(kPlane, {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}, {0.2 + gap, 0.2}});
  };
  // 0.0005 apart: a closed loop without its last point.
  const BoundaryLoops closed = build_boundary_loops({triangle(0.0005)}, kPlane, 0.01);
  ASSERT_EQ(closed.loops.size(), 1u);
  EXPECT_EQ(closed.loops[0].size(), 3u);
  // 0.001 apart: an open chain, closed around the rectangle.
  const BoundaryLoops open = build_boundary_loops({triangle(0.001)}, kPlane, 0.01);
  ASSERT_EQ(open.loops.size(), 1u);
  EXPECT_EQ(corners_of(open.loops[0], 0, 1, 0, 1), (std::vector<core::Point2>{{1, 1}, {0, 1}}));
  // Three open chains are dropped, and so are none: the rectangle alone,
  // from (0, 0) counter-clockwise, its first point repeated at its end.
  const auto chain = [](double v) { return line_of(kPlane, {{0.2, v}, {0.8, v}}); };
  for (const auto& polylines : {std::vector<ParameterPolyline>{chain(0.2), chain(0.5), chain(0.8)},
                                std::vector<ParameterPolyline>{}}) {
    const BoundaryLoops result = build_boundary_loops(polylines, kPlane, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& rect = result.loops[0];
    EXPECT_EQ(corners_of(rect, 0, 1, 0, 1), (std::vector<core::Point2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(rect.front(), rect.back());
    EXPECT_EQ(result.uv_min, (core::Point2{0, 0}));
    EXPECT_EQ(result.uv_max, (core::Point2{1, 1}));
  }
}

TEST(BuildBoundaryLoops, OuterLoopAndOrientation) {
  // Dyadic corners, so that the two areas are exactly equal.
  const auto square = [](double u0) {
    return line_of(kPlane, {{u0, 0.25}, {u0 + 0.25, 0.25}, {u0 + 0.25, 0.5}, {u0, 0.5}, {u0, 0.25}});
  };
  // Equal areas: the later loop is the outer one; the order stays.
  const BoundaryLoops equal = build_boundary_loops({square(0.125), square(0.625)}, kPlane, 0.01);
  ASSERT_EQ(equal.loops.size(), 2u);
  EXPECT_EQ(std::fabs(loop_signed_area(equal.loops[0])), std::fabs(loop_signed_area(equal.loops[1])));
  EXPECT_LT(loop_signed_area(equal.loops[0]), 0.0);
  EXPECT_GT(loop_signed_area(equal.loops[1]), 0.0);
  EXPECT_EQ(equal.loops[0].front().u, 0.125);
  EXPECT_EQ(equal.loops[1].front().u, 0.625);
  // A lone loop of zero area along a seam over the whole range (a ball's
  // meridian from pole to pole, traced out and back) is reversed; with no
  // counter-clockwise loop left, the rectangle is appended and becomes the
  // outer loop: the face covers its whole surface. (A loop of zero area
  // short of the whole range encloses nothing: LoopAlongOneLineEnclosesNothing.)
  const BoundaryLoops seam =
      build_boundary_loops({line_of(kBoundarySphere, {{0, 1}, {kPi / 2, 1}, {kPi, 1}, {kPi / 2, 1}, {0, 1}})},
                           kBoundarySphere, 0.01);
  ASSERT_EQ(seam.loops.size(), 2u);
  ASSERT_EQ(seam.loops[0].size(), 4u);
  EXPECT_GT(loop_signed_area(seam.loops[1]), 0.0);
  EXPECT_EQ(corners_of(seam.loops[1], 0, kPi, 0, kTwoPi).size(), 5u);
}

// A lune between two half meridians, carried as its wire runs: up the first
// meridian from the south pole (u = pi) to the north pole (u = 0), down the
// second one, and back along the pole line at each pole. Carried point by
// point, the jump along a pole line takes the nearer way round, and a lune
// of more than half a turn came out as the narrower one beside it, turned
// round to counter-clockwise (an imported ball less an octant was meshed
// with a quarter of its sphere in place of three quarters). Each jump runs
// the way that keeps the face on the left: the loop is counter-clockwise
// and spans the lune's own width, whichever meridian the wire starts on.
TEST(BuildBoundaryLoops, LuneRunsAlongThePoleLinesOnItsOwnSide) {
  const auto meridian = [](double v, bool up) {
    std::vector<core::Point2> uvs;
    for (int i = 0; i <= 8; ++i) uvs.push_back({up ? kPi * (8 - i) / 8 : kPi * i / 8, v});
    return uvs;
  };
  struct Case {
    double first;  // the meridian the wire goes up
    double width;  // the lune's turn from it, eastwards about the normal
  };
  const Case cases[] = {{0.0, kPi / 2}, {0.0, 3 * kPi / 2}, {1.0, 1.2 * kPi}, {kPi / 2, 1.9 * kPi}, {4.0, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lune of " << c.width << " from " << c.first);
    // Stored longitudes in [0, 2 pi), as a search gives them. The face lies
    // on the left of its wire about the outward normal: up the meridian at
    // `first`, it lies westwards, so the other meridian is `width` west.
    const double second = std::fmod(c.first - c.width + 4 * kPi, kTwoPi);
    std::vector<core::Point2> uvs = meridian(c.first, true);
    const auto down = meridian(second, false);
    uvs.insert(uvs.end(), down.begin(), down.end());
    uvs.push_back(uvs.front());
    const BoundaryLoops result = build_boundary_loops({line_of(kBoundarySphere, uvs)}, kBoundarySphere, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& loop = result.loops[0];
    EXPECT_NEAR(loop_signed_area(loop), 2 * kPi * c.width, 1e-9);
    EXPECT_NEAR(v_span(loop), c.width, 1e-9);
    expect_loop_on_surface(kBoundarySphere, loop);
  }
}

// A lune through one pole, closed by a circle of latitude: down the meridian
// at `first` to the south pole, along the pole line, up the other meridian
// `width` east and back west along the circle. Carried point by point, the
// jump along the pole line takes the nearer way (between meridians exactly
// opposite it is half a period either way, and the search's rounding picks
// one), so a lune of half a turn or more comes out with its ends one period
// apart, like a chain once around the sphere, and was closed around the
// parameter rectangle: through the pole line and back along its own
// meridian, a loop that doubled back on itself (a notched ball's display
// mesh left a crack beside the pole). Turning the jump to the face's side
// closes it: one counter-clockwise loop spanning the lune's width.
TEST(BuildBoundaryLoops, LuneThroughOnePoleWhoseJumpWentTheNearerWayIsClosed) {
  const double top = 0.3;  // the circle's polar angle
  struct Case {
    double first;
    double width;
  };
  const Case cases[] = {{kTwoPi, kPi}, {4.0, kPi}, {1.0, 1.2 * kPi}, {kPi / 2, 1.9 * kPi}, {0.5, 0.4 * kPi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lune of " << c.width << " from " << c.first);
    // The other meridian where the nearer way puts it (a tie goes down).
    const double jump = c.width < kPi ? c.width : c.width - kTwoPi;
    const double second = c.first + jump;
    std::vector<core::Point2> uvs;
    for (int i = 0; i <= 8; ++i) uvs.push_back({top + (kPi - top) * i / 8, c.first});
    for (int i = 0; i <= 8; ++i) uvs.push_back({kPi - (kPi - top) * i / 8, second});
    for (int i = 1; i <= 16; ++i) uvs.push_back({top, second - c.width * i / 16});
    const BoundaryLoops result = build_boundary_loops({line_of(kBoundarySphere, uvs)}, kBoundarySphere, 0.01);
    ASSERT_EQ(result.loops.size(), 1u);
    const BoundaryLoop& loop = result.loops[0];
    EXPECT_NEAR(loop_signed_area(loop), 2 * (kPi - top) * c.width, 1e-9);  // twice the area
    EXPECT_NEAR(v_span(loop), c.width, 1e-9);
    expect_loop_on_surface(kBoundarySphere, loop);
  }
}

// A face that straddles the seam of a turned surface with a hole next to the
// seam (a blend joining the two faces on either side of the seam, a slot's
// rim across it). Each wire is carried into the range on its own, so the
// hole can come one period away from the outer loop: the hole is moved
// into the outer loop's period, the face's mesh leaves it open and its area
// is the rectangle's less the hole's (u times v on the unit cylinder).
TEST(BuildBoundaryLoops, HoleAcrossTheSeamIsPlacedInTheOuterLoopsPeriod) {
  // Its sides along u divided as an edge's polyline would be (50 chords a
  // radian, well within the tolerance).
  const auto rectangle = [](double u0, double u1, double v0, double v1) {
    const int steps = static_cast<int>(std::ceil((u1 - u0) * 50));
    std::vector<core::Point2> uvs;
    for (int i = 0; i < steps; ++i) uvs.push_back({u0 + (u1 - u0) * i / steps, v0});
    for (int i = 0; i < steps; ++i) uvs.push_back({u1 - (u1 - u0) * i / steps, v1});
    uvs.push_back({u0, v0});
    return line_of(kRing, uvs);
  };
  struct Case {
    const char* name;
    double outer_u0;  // the outer loop spans [outer_u0, outer_u0 + 3]
    double hole_u0;   // the hole spans [hole_u0, hole_u0 + 0.4] as carried
    double placed_u0;  // and where it must lie
  };
  const Case cases[] = {
      {"hole a period above", -1.5, kTwoPi - 0.2, -0.2},
      {"hole a period below", kTwoPi - 1.5, -0.2, kTwoPi - 0.2},
      {"hole already inside", -1.5, -0.2, -0.2},
      {"hole inside, off the seam", -1.5, 0.5, 0.5},
  };
  TessellationParams params;
  params.chord_tolerance = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops domain = build_boundary_loops(
        {rectangle(c.outer_u0, c.outer_u0 + 3, 0.2, 0.8), rectangle(c.hole_u0, c.hole_u0 + 0.4, 0.4, 0.6)}, kRing, 0.01);
    ASSERT_EQ(domain.loops.size(), 2u);
    // The input's order stays: the hole is the second loop.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& p : domain.loops[1]) {
      lo = std::min(lo, p.u);
      hi = std::max(hi, p.u);
    }
    EXPECT_NEAR(lo, c.placed_u0, 1e-12);
    EXPECT_NEAR(hi, c.placed_u0 + 0.4, 1e-12);
    for (const auto& loop : domain.loops) expect_loop_on_surface(kRing, loop);
    EXPECT_EQ(loops_place_point(domain, c.placed_u0 + 0.2, 0.5), DomainPlace::Outside);
    EXPECT_EQ(loops_place_point(domain, c.outer_u0 + 0.1, 0.5), DomainPlace::Inside);
    const FaceMesh mesh = triangulate_domain(kRing, domain, params).value();
    double area = 0.0;
    for (const auto& t : mesh.triangles) {
      const core::Point3 a = mesh.positions[t[0].pos], b = mesh.positions[t[1].pos], d = mesh.positions[t[2].pos];
      area += core::magnitude(core::cross(b - a, d - a)) / 2.0;
    }
    // The chords lie within the tolerance of the unit circle: each takes
    // less than the tolerance's share of its arc's length.
    const double exact = 3.0 * 0.6 - 0.4 * 0.2;
    EXPECT_LT(area, exact);
    EXPECT_GT(area, exact * (1.0 - params.chord_tolerance));
  }
}

TEST(BuildBoundaryLoops, LoopAlongOneLineEnclosesNothing) {
  // Two edges between the same two vertices, each one chord at the
  // tolerance, run out and back along one segment; so do the arcs of a band
  // between two circles a hair apart, each one chord between corners where
  // a seam meridian crosses the circles (pieces of one ball whose union left
  // a band 1.7e-3 wide cut by the turned ball's seam: at the overlap check's
  // tolerance, 0.053, the band meshed as the whole sphere and the union was
  // refused). Alone they leave the face no domain at all (never the
  // rectangle, the whole surface); beside an outer loop or an open chain
  // they are dropped and the rest stands. A band that does enclose some
  // area, however thin, keeps its loop.
  const ParameterPolyline there_and_back = line_of(kBoundarySphere, {{1.0, 0.2}, {1.1, 0.3}, {1.0, 0.2}});
  const ParameterPolyline band_on_seam = line_of(
      kBoundarySphere, {{2.3393692171114076, kTwoPi}, {2.3438459537378149, kTwoPi}, {2.5304913088676915, kTwoPi},
                        {2.5349680454939936, kTwoPi}, {2.3393692171114076, kTwoPi}});
  const ParameterPolyline thin_band =
      line_of(kBoundarySphere, {{2.34, 6.2}, {2.53, 6.2}, {2.53, 6.2001}, {2.34, 6.2001}, {2.34, 6.2}});
  const ParameterPolyline square = line_of(kPlane, {{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.5}, {0.25, 0.5}, {0.25, 0.25}});
  const ParameterPolyline on_plane = line_of(kPlane, {{0.7, 0.7}, {0.8, 0.8}, {0.7, 0.7}});
  // A face 4e-4 across beside the south pole: each corner within the
  // tolerance of the pole is taken on the pole line at the angle of the one
  // before, so the loop holds one (u, v) with three positions of its own
  // (pieces of one ball whose union meshed such a face as the whole ball).
  ParameterPolyline around_pole;
  for (const core::Point3 x : {core::Point3{0.0, 0.0, -1.0}, core::Point3{4e-4, 0.0, -1.0},
                               core::Point3{0.0, 4e-4, -1.0}, core::Point3{0.0, 0.0, -1.0}}) {
    around_pole.push_back({kPi, 1.0, x.x, x.y, x.z});
  }
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    std::vector<ParameterPolyline> polylines;
    std::vector<std::size_t> loop_sizes;
  };
  const Case cases[] = {
      {"alone on a sphere", &kBoundarySphere, {there_and_back}, {}},
      {"a band's corners on a seam meridian", &kBoundarySphere, {band_on_seam}, {}},
      {"a thin band that encloses an area", &kBoundarySphere, {thin_band}, {4}},
      {"alone on a plane", &kPlane, {on_plane}, {}},
      {"a face around a pole, every corner at one (u, v)", &kBoundarySphere, {around_pole}, {}},
      {"the same beside a thin band", &kBoundarySphere, {around_pole, thin_band}, {4}},
      {"four points on one line beside an outer loop", &kPlane,
       {line_of(kPlane, {{0.7, 0.7}, {0.75, 0.75}, {0.8, 0.8}, {0.72, 0.72}, {0.7, 0.7}}), square}, {4}},
      {"across the ring's seam, unrepaired", &kRing, {line_of(kRing, {{6.2, 0.2}, {0.05, 0.3}, {6.2, 0.2}})}, {}},
      {"beside an outer loop", &kPlane, {on_plane, square}, {4}},
      {"beside an open chain", &kPlane, {on_plane, line_of(kPlane, {{0.2, 0.5}, {0.8, 0.5}})}, {8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops result = build_boundary_loops(c.polylines, *c.surface, 0.01);
    std::vector<std::size_t> sizes;
    for (const auto& loop : result.loops) sizes.push_back(loop.size());
    EXPECT_EQ(sizes, c.loop_sizes);
  }
}

TEST(UnwrapSeamChain, RunsFromTheSeamOnceAroundInTheGivenDirection) {
  SurfacePointCache cache(kRing);
  // A chain running -u from 4 over the seam to 4 - 2 pi.
  ParameterPolyline chain = u_circle(kRing, 0.5, 4.0, -kTwoPi, 8);
  ParameterPolyline one{chain[0]};
  EXPECT_FALSE(unwrap_seam_chain(one, cache, ParamAxis::U, kTwoPi, 0.0, 1.0));
  EXPECT_EQ(one.size(), 1u);
  // Asked to run +u from seam 1: reversed, wrapped into [1, 1 + 2 pi) and
  // sorted, bracketed by the first point moved onto both seam lines.
  ASSERT_TRUE(unwrap_seam_chain(chain, cache, ParamAxis::U, kTwoPi, 1.0, 1.0));
  ASSERT_EQ(chain.size(), 10u);
  EXPECT_EQ(chain.front().u, 1.0);
  EXPECT_EQ(chain.back().u, 1.0 + kTwoPi);
  for (std::size_t i = 1; i < chain.size(); ++i) EXPECT_GT(chain[i].u, chain[i - 1].u);
  for (const auto& p : chain) EXPECT_EQ(p.v, 0.5);
  expect_loop_on_surface(kRing, chain);
}

TEST(SurfacePointCache, KeysAreBitExactAfterTheSeamWrap) {
  SurfacePointCache plane(kPlane);
  (void)plane.point(0.0, 0.5);
  (void)plane.point(-0.0, 0.5);
  EXPECT_EQ(plane.size(), 2u);
  // A point one period away on a periodic direction is the same point.
  SurfacePointCache ring(kRing);
  const ParameterPoint a = ring.point(0.0, 0.5);
  const ParameterPoint b = ring.point(kTwoPi, 0.5);
  EXPECT_EQ(ring.size(), 1u);
  EXPECT_EQ(b.u, kTwoPi);
  EXPECT_EQ((core::Point3{a.x, a.y, a.z}), (core::Point3{b.x, b.y, b.z}));
  // A carried point keeps its own 3D point for its key.
  SurfacePointCache carried(kRing);
  carried.remember({1.0, 0.5, 7, 8, 9});
  carried.remember({1.0, 0.5, 1, 2, 3});
  const ParameterPoint c = carried.point(1.0 + kTwoPi, 0.5);
  EXPECT_EQ((core::Point3{c.x, c.y, c.z}), (core::Point3{7, 8, 9}));
  // Past many growths of the table every key keeps its first 3D point.
  SurfacePointCache many(kRing);
  constexpr int kKeys = 5000;
  for (int i = 0; i < kKeys; ++i) many.remember({i * 1e-3, 0.25, double(i), 0, 0});
  for (int i = 0; i < kKeys; ++i) many.remember({i * 1e-3, 0.25, -1, -1, -1});
  EXPECT_EQ(many.size(), std::size_t{kKeys});
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(many.point(i * 1e-3, 0.25).x, double(i)) << i;
  EXPECT_EQ(many.size(), std::size_t{kKeys});
}

TEST(DivideParameterSegment, EndsIncludedAndSeamCopiesShareTheirPoints) {
  SurfacePointCache cache(kBoundarySphere);
  // A meridian on the seam v = 0 and its copy at v = 2 pi walked backwards.
  const auto down = divide_parameter_segment({0.3, 0.0}, {2.0, 0.0}, 0.001, cache);
  const auto up = divide_parameter_segment({2.0, kTwoPi}, {0.3, kTwoPi}, 0.001, cache);
  ASSERT_GT(down.size(), 2u);
  ASSERT_EQ(down.size(), up.size());
  EXPECT_EQ(down.front().u, 0.3);
  EXPECT_EQ(down.back().u, 2.0);
  for (std::size_t i = 0; i < down.size(); ++i) {
    const auto& p = down[i];
    const auto& q = up[up.size() - 1 - i];
    EXPECT_EQ(p.u, q.u);
    EXPECT_EQ(q.v, kTwoPi);
    EXPECT_EQ((core::Point3{p.x, p.y, p.z}), (core::Point3{q.x, q.y, q.z}));
  }
  expect_loop_on_surface(kBoundarySphere, down);
  // Chords stay near the tolerance of the arc (radius 1): the division
  // tests one point per piece, between 0.4 and 0.6 along it.
  for (std::size_t i = 1; i < down.size(); ++i) EXPECT_LE(1.0 - std::cos((down[i].u - down[i - 1].u) / 2), 0.0015);
}

}  // namespace
}  // namespace lv::meshing
