// Blending the rims of prisms over smooth closed plans: the plan's boundary
// is one tangent chain, which the profile splits into two edges between the
// same two vertices. Each rim is blended as a whole; the body loses, on each
// blended rim, the section the blend takes out of the right-angled corner
// swept along the plan's boundary.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/fillet/tests/rounded_prisms.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

using core::kPi;
using core::Point2;
using modeling::profile::Arc;
using modeling::profile::Cubic;

// The oval of four cubics through (+-a, 0) and (0, +-b), tangent where they
// join (the quarter-ellipse handle length k of each semi-axis).
modeling::profile::Segments cubic_oval(double a, double b) {
  const double k = 0.5522847498;
  return {{a, 0},
          {Cubic{{a, k * b}, {k * a, b}, {0, b}}, Cubic{{-k * a, b}, {-a, k * b}, {-a, 0}},
           Cubic{{-a, -k * b}, {-k * a, -b}, {0, -b}}, Cubic{{k * a, -b}, {a, -k * b}, {a, 0}}}};
}

// The oval of ten Hermite cubics through points of the ellipse with
// semi-axes a and b at uneven angles, each with the ellipse's tangents
// there scaled to its own angle step: tangent where they join, but with
// their speeds changing there, so that each rim edge's curve has knots
// where its second derivative jumps, most of them between the stations.
modeling::profile::Segments uneven_cubic_oval(double a, double b) {
  static constexpr std::array<double, 10> kSteps{1.0, 1.6, 0.8, 1.3, 0.7, 1.1, 1.5, 0.9, 1.2, 0.9};
  double total = 0;
  for (const double w : kSteps) total += w;
  const auto at = [a, b](double t) { return Point2{a * std::cos(t), b * std::sin(t)}; };
  const auto tangent = [a, b](double t) { return Point2{-a * std::sin(t), b * std::cos(t)}; };
  modeling::profile::Segments path{at(0), {}};
  double t0 = 0;
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    const double t1 = i + 1 == kSteps.size() ? 2 * kPi : t0 + 2 * kPi * kSteps[i] / total;
    const double h = (t1 - t0) / 3;
    const Point2 p0 = at(t0);
    const Point2 p1 = i + 1 == kSteps.size() ? at(0) : at(t1);
    const Point2 d0 = tangent(t0);
    const Point2 d1 = tangent(t1);
    path.segments.push_back(Cubic{{p0.x + h * d0.x, p0.y + h * d0.y}, {p1.x - h * d1.x, p1.y - h * d1.y}, p1});
    t0 = t1;
  }
  return path;
}

// The area (Green's theorem) and length of a closed chain of cubics, by
// five-point Gauss-Legendre on 256 pieces of each cubic: exact for the area's
// quintic integrand, and far below the blends' tolerances for the length.
Plan cubic_plan(const modeling::profile::Segments& path) {
  static constexpr std::array<double, 5> nodes{-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                               0.9061798459386640};
  static constexpr std::array<double, 5> weights{0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                                 0.4786286704993665, 0.2369268850561891};
  constexpr int kPieces = 256;
  Plan plan;
  Point2 p0 = path.start;
  for (const auto& segment : path.segments) {
    const auto& c = std::get<Cubic>(segment);
    const Point2 p1 = c.control1;
    const Point2 p2 = c.control2;
    const Point2 p3 = c.to;
    for (int i = 0; i < kPieces; ++i) {
      for (std::size_t g = 0; g < nodes.size(); ++g) {
        const double t = (i + (nodes[g] + 1) / 2) / kPieces;
        const double u = 1 - t;
        const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
        const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
        const double dx = 3 * (u * u * (p1.x - p0.x) + 2 * u * t * (p2.x - p1.x) + t * t * (p3.x - p2.x));
        const double dy = 3 * (u * u * (p1.y - p0.y) + 2 * u * t * (p2.y - p1.y) + t * t * (p3.y - p2.y));
        const double w = weights[g] / (2 * kPieces);
        plan.area += w * (x * dy - y * dx) / 2;
        plan.perimeter += w * std::hypot(dx, dy);
      }
    }
    p0 = p3;
  }
  return plan;
}

// The distance from p to a closed chain of cubics: the nearest of 64 points
// on each cubic, then Newton's steps on (B(t) - p) . B'(t) = 0.
double cubic_chain_distance(const modeling::profile::Segments& path, Point2 p) {
  constexpr int kCoarse = 64;
  constexpr int kNewtonSteps = 20;
  double best = std::numeric_limits<double>::infinity();
  Point2 p0 = path.start;
  for (const auto& segment : path.segments) {
    const auto& c = std::get<Cubic>(segment);
    const std::array<Point2, 4> q{p0, c.control1, c.control2, c.to};
    const auto at = [&q](double t, int order) {
      const double u = 1 - t;
      if (order == 0) {
        return Point2{u * u * u * q[0].x + 3 * u * u * t * q[1].x + 3 * u * t * t * q[2].x + t * t * t * q[3].x,
                      u * u * u * q[0].y + 3 * u * u * t * q[1].y + 3 * u * t * t * q[2].y + t * t * t * q[3].y};
      }
      if (order == 1) {
        return Point2{3 * (u * u * (q[1].x - q[0].x) + 2 * u * t * (q[2].x - q[1].x) + t * t * (q[3].x - q[2].x)),
                      3 * (u * u * (q[1].y - q[0].y) + 2 * u * t * (q[2].y - q[1].y) + t * t * (q[3].y - q[2].y))};
      }
      return Point2{6 * (u * (q[2].x - 2 * q[1].x + q[0].x) + t * (q[3].x - 2 * q[2].x + q[1].x)),
                    6 * (u * (q[2].y - 2 * q[1].y + q[0].y) + t * (q[3].y - 2 * q[2].y + q[1].y))};
    };
    const auto distance = [&](double t) { return std::hypot(at(t, 0).x - p.x, at(t, 0).y - p.y); };
    double t = 0;
    for (int i = 1; i <= kCoarse; ++i) {
      if (distance(static_cast<double>(i) / kCoarse) < distance(t)) t = static_cast<double>(i) / kCoarse;
    }
    for (int i = 0; i < kNewtonSteps; ++i) {
      const Point2 b = at(t, 0);
      const Point2 d1 = at(t, 1);
      const Point2 d2 = at(t, 2);
      const double g = (b.x - p.x) * d1.x + (b.y - p.y) * d1.y;
      const double dg = d1.x * d1.x + d1.y * d1.y + (b.x - p.x) * d2.x + (b.y - p.y) * d2.y;
      if (!(dg > 0)) break;
      t = std::clamp(t - g / dg, 0.0, 1.0);
    }
    best = std::min(best, distance(t));
    p0 = c.to;
  }
  return best;
}

// The volume a blend of size s takes out of one rim of a prism whose convex
// plan has boundary length L (the plan turns once, 2 pi): the section, swept
// along the boundary, shrinks with its distance n inside the wall by the
// factor 1 - kappa n, so the volume is A (L - 2 pi n_c) with n_c the section's
// centroid's distance inside the wall. A chamfer takes the triangle of legs
// s: A = s^2 / 2, n_c = s / 3. A round takes the square less the quarter
// disc: A = (1 - pi / 4) s^2, n_c = s (10 - 3 pi) / (12 - 3 pi). For a
// circle of radius R this is Pappus's rule, pi s^2 (R - s / 3) for the
// chamfer.
double rim_removed(double length, bool chamfer, double s) {
  const double section = chamfer ? s * s / 2 : (1 - kPi / 4) * s * s;
  const double centroid = chamfer ? s / 3 : s * (10 - 3 * kPi) / (12 - 3 * kPi);
  return section * (length - 2 * kPi * centroid);
}

TEST(OvalRim, SmoothClosedRimsChamferedAndRounded) {
  constexpr int kSpringSamples = 256;
  const double height = 8;
  const double radius = 6;
  struct Shape {
    const char* name;
    modeling::profile::Segments path;
    double area;
    double length;
    // Whether the blends are exact surfaces (cones and tori about the
    // circle's axis); else they are fitted through sampled sections.
    bool exact;
    std::function<double(Point2)> distance;  // from the plan's boundary
    // How far a fitted spring may stray from its curve.
    double springs;
  };
  const Plan oval_plan = cubic_plan(cubic_oval(10, 6));
  const Plan uneven_plan = cubic_plan(uneven_cubic_oval(10, 6));
  const Shape shapes[] = {
      // 20 x 12; its smallest radius of curvature (about b^2 / a = 3.6) is
      // above every size, so the blends' offsets do not overlap.
      {"oval of four cubics", cubic_oval(10, 6), oval_plan.area, oval_plan.perimeter, false,
       [](Point2 p) { return cubic_chain_distance(cubic_oval(10, 6), p); }, 4e-6},
      // Its cubics' joins, where its curvature jumps, fall between the
      // stations of an even sampling: taken whole across them, its springs
      // strayed 8.2e-6, its chamfers' volumes 4.8e-8 to 8.3e-8 of s per
      // unit of rim. With a section at each join, the springs hold 2.7e-6
      // up to s = 0.5 (as the four cubics' do) and 4.05e-6 at s = 1, beside
      // the long first cubic at the oval's tight end.
      {"oval of ten uneven cubics", uneven_cubic_oval(10, 6), uneven_plan.area, uneven_plan.perimeter, false,
       [](Point2 p) { return cubic_chain_distance(uneven_cubic_oval(10, 6), p); }, 4.5e-6},
      {"circle of two arcs",
       {{radius, 0}, {Arc{{0, radius}, {-radius, 0}}, Arc{{0, -radius}, {radius, 0}}}},
       kPi * radius * radius,
       2 * kPi * radius,
       true,
       [radius](Point2 p) { return std::abs(std::hypot(p.x, p.y) - radius); },
       1e-9},
  };
  for (const Shape& plan : shapes) {
    const auto prism = path_prism(plan.path, height);
    const auto edges = shell_edge_list(shell_faces(prism));
    // The two rims, each two edges between the same two vertices; the seams
    // down the side are smooth and not among them.
    const auto sharp = sharp_edge_ids(prism);
    ASSERT_EQ(sharp.size(), 4u) << plan.name;
    std::vector<std::uint32_t> top;
    for (const std::uint32_t id : sharp) {
      const topology::Edge& e = edges[id];
      EXPECT_EQ(e.front().point().z, e.back().point().z);
      if (e.front().point().z == height) top.push_back(id);
    }
    ASSERT_EQ(top.size(), 2u) << plan.name;
    ASSERT_TRUE(edges[top[0]].front().same(edges[top[1]].back()));
    ASSERT_TRUE(edges[top[0]].back().same(edges[top[1]].front()));

    for (const bool chamfer : {true, false}) {
      for (const double s : {0.3, 0.5, 1.0}) {
        for (const bool both : {false, true}) {
          SCOPED_TRACE(fmt::format("{}, {} {}, {}", plan.name, chamfer ? "chamfer" : "round", s,
                                   both ? "both rims" : "top rim"));
          const auto blended = blend_edges(prism, both ? sharp : top, chamfer, s);
          ASSERT_TRUE(blended.has_value()) << blended.error().message;
          modeling::testing::expect_valid(*blended, true);
          modeling::testing::expect_watertight(*blended);
          const double rims = both ? 2 : 1;
          const double expected = plan.area * height - rims * rim_removed(plan.length, chamfer, s);
          // A fitted blend whose springs stray from their curves by delta
          // on average moves about s delta per unit of rim: the chamfers
          // within 5.5e-9 of s per unit of rim, the rounds 5.8e-8. The
          // oval's cubics meet inside each edge with a jump in their second
          // derivative, which a chamfer through the first 24 sections alone
          // misses by 2e-5 on average; with the sections' paths taken whole
          // across those joins the chamfers came within 3.8e-8, the rounds
          // 1.06e-7.
          const double share = chamfer ? 1.5e-8 : 1e-7;
          const double tolerance = plan.exact ? expected * 1e-12 : rims * s * plan.length * share;
          EXPECT_NEAR(body_volume(*blended), expected, tolerance);

          // The springs: on the flat faces s inside the plan's boundary, on
          // the side s from the flat faces, over the boundary itself. The
          // four cubics' fitted springs hold them within 2.8e-6, about a
          // ninth of the part's fit tolerance (1e-6 of its diagonal). A chamfer through
          // the first 24 sections alone strays up to 5e-4 where the cubics
          // meet inside each edge (3.6e-6 with the paths taken whole across
          // the joins); the spans beside the rim's two vertices strayed
          // 1.07e-5 while their tangents at the vertices were one-sided
          // differences, and a round measured only by its normals stopped
          // at 48 sections, 3.7e-5 off.
          double worst = 0;
          for (const topology::Edge& e : shell_edge_list(shell_faces(*blended))) {
            const geometry::Curve curve = e.curve();
            const auto range = geometry::curve_parameter_range(curve);
            for (int i = 0; i <= kSpringSamples; ++i) {
              const double t = range.first.value + (range.second.value - range.first.value) * i / kSpringSamples;
              const core::Point3 p = geometry::curve_subs(curve, t);
              const double off = plan.distance({p.x, p.y});
              const bool on_flat = std::abs(p.z - height) < 1e-9 || (both && std::abs(p.z) < 1e-9);
              const bool on_side = std::abs(p.z - (height - s)) < 1e-9 || (both && std::abs(p.z - s) < 1e-9);
              if (on_flat) worst = std::max(worst, std::abs(off - s));
              if (on_side) worst = std::max(worst, off);
            }
          }
          EXPECT_LT(worst, plan.springs);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lv::fillet::test
