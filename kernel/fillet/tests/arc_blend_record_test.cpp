// Rounding every edge of a prism whose vertical edges were rounded first:
// the arcs of the rounds run on tangentially into straight edges, and their
// torus blends are built with the corners of the chains they lie in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/adapter/shell.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/rounded_prisms.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/profile_face.hpp"

namespace lv::fillet::test {
namespace {

using core::kPi;

// The ids of the body's edges that pass the test.
std::vector<std::uint32_t> ids_where(const api::BodyHandle& body, const std::function<bool(const topology::Edge&)>& test) {
  const auto edges = shell_edge_list(shell_faces(body));
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (test(edges[i])) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

TEST(ArcBlendRecord, EveryEdgeRoundedAfterCornerRounds) {
  struct Case {
    const char* name;
    std::vector<core::Point2> plan;
    double area;
    double perimeter;
    double height;
    std::vector<Round> rounds;
    double big;
    double r;
  };
  const std::vector<core::Point2> box{{0, 0}, {60, 0}, {60, 40}, {0, 40}};
  const std::vector<core::Point2> l_block{{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 40}, {0, 40}};
  const Case cases[] = {
      // An arc between two straight edges on the top and bottom, the other
      // corners spheres.
      {"one convex round", box, 2400, 200, 20, {{{60, 40}, true}}, 5, 0.5},
      {"one convex round, large blend", box, 2400, 200, 20, {{{60, 40}, true}}, 3, 1.25},
      // Two arcs on one side: line, arc, line, arc, line.
      {"two convex rounds", box, 2400, 200, 20, {{{60, 40}, true}, {{0, 40}, true}}, 5, 0.5},
      // The inner round of an L: the face about the arc's axis is concave,
      // the torus's tube circle outside the round.
      {"concave round", l_block, 1600, 200, 20, {{{20, 20}, false}}, 5, 0.5},
      {"concave and convex rounds", l_block, 1600, 200, 20, {{{20, 20}, false}, {{60, 0}, true}}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prism = checked_body(prism_faces(c.plan, c.height));
    const auto vertical = ids_where(prism, [&](const topology::Edge& e) {
      const Point3 p = e.front().point();
      const Point3 q = e.back().point();
      for (const Round& k : c.rounds) {
        if (p.x == k.corner.x && p.y == k.corner.y && q.x == k.corner.x && q.y == k.corner.y) return true;
      }
      return false;
    });
    ASSERT_EQ(vertical.size(), c.rounds.size());
    const auto rounded = blend_edges(prism, vertical, false, c.big);
    ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
    const auto all = blend_edges(*rounded, sharp_edge_ids(*rounded), false, c.r);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all, true);
    modeling::testing::expect_watertight(*all);
    const double expected = rounded_everywhere(c.area, c.perimeter, c.height, c.big, c.r, c.rounds);
    EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
    // One torus segment per arc on the top and on the bottom.
    std::size_t tori = 0;
    for (const auto& face : shell_faces(*all)) {
      tori += std::holds_alternative<geometry::ToroidalSurface>(face.surface()) ? 1 : 0;
    }
    EXPECT_GE(tori, 2 * c.rounds.size());
  }
}

// The arc drawn in the profile rather than rounded by a blend: its face is
// the extruded circle. Tangent to its neighbours, it joins their blends.
TEST(ArcBlendRecord, ArcsDrawnInTheProfile) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double h = std::sqrt(0.5);
  const modeling::profile::Segments rounded{
      {0, 0}, {Line{{60, 0}}, Line{{60, 35}}, Arc{{55 + 5 * h, 35 + 5 * h}, {55, 40}}, Line{{0, 40}}}};
  const auto prism = path_prism(rounded, 20);
  const auto all = blend_edges(prism, sharp_edge_ids(prism), false, 0.5);
  ASSERT_TRUE(all.has_value()) << all.error().message;
  modeling::testing::expect_valid(*all, true);
  modeling::testing::expect_watertight(*all);
  const double expected = rounded_everywhere(2400, 200, 20, 5, 0.5, {{{60, 40}, true}});
  EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
}

// Corners where an arc meets two other selected edges at an angle, one of
// them between a plane and a cylinder it runs along. Where all three are
// convex the corner is the ball touching the three faces, and the body
// rounded everywhere is its shrunk prism grown again by the ball:
//   - a round notch in a side (the cylinder concave, the notch's circle grown
//     to 5 + r in the shrunk plan and cut by the inset side at +-w about its
//     centre; reach 5 + r);
//   - a flat cut along a round bar (a D: the circle shrunk to 10 - r, cut by
//     the flat moved in to 6 - r; convex);
//   - the same bar hollowed 3 thick around a closed void, a D of 7 and 3
//     whose edges are all concave: its corners are balls in the void, and
//     the void rounded is its own shrunk prism grown again.
TEST(ArcBlendRecord, BallCornersOfArcsAndCurvedFaces) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double r = 0.5;
  const double c = 20;
  const double rho = 5 + r;
  const double w = std::sqrt(rho * rho - r * r);
  const double alpha = std::acos(r / rho);
  const double notch_area = (60 - 2 * r) * (40 - 2 * r) - (rho * rho * alpha - r * w);
  const double notch_perimeter = 2 * (60 - 2 * r) + 2 * (40 - 2 * r) - 2 * w + 2 * alpha * rho;
  // The D of the circle of radius `bar` cut by the line x = flat, shrunk
  // by r, as a prism of height h grown again.
  const auto d_prism = [&](double bar, double flat, double h) {
    const double radius = bar - r;
    const double cut = flat - r;
    const double beta = std::acos(cut / radius);
    const double half_chord = std::sqrt(radius * radius - cut * cut);
    const double area = kPi * radius * radius - (radius * radius * beta - cut * half_chord);
    return grown_prism(area, 2 * radius * (kPi - beta) + 2 * half_chord, h, r);
  };
  const double wall = 3;
  struct Case {
    const char* name;
    modeling::profile::Segments plan;
    double hollow;    // wall around a closed void, 0 for none
    double expected;
  };
  const Case cases[] = {
      {"round notch in a side",
       {{0, 0}, {Line{{25, 0}}, Arc{{30, 5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}},
       0,
       grown_prism(notch_area, notch_perimeter, c, r)},
      {"flat along a round bar", {{6, -8}, {Line{{6, 8}}, Arc{{-10, 0}, {6, -8}}}}, 0, d_prism(10, 6, c)},
      {"flat along a round bar, hollowed", {{6, -8}, {Line{{6, 8}}, Arc{{-10, 0}, {6, -8}}}}, wall,
       d_prism(10, 6, c) - d_prism(10 - wall, 6 - wall, c - 2 * wall)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    api::BodyHandle prism = path_prism(k.plan, c);
    if (k.hollow > 0) {
      const auto hollowed = adapter::shell(prism, {}, k.hollow);
      ASSERT_TRUE(hollowed.has_value()) << hollowed.error().message;
      prism = *hollowed;
    }
    const auto all = blend_edges(prism, sharp_edge_ids(prism), false, r);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all, true);
    modeling::testing::expect_watertight(*all);
    EXPECT_NEAR(body_volume(*all), k.expected, k.expected * 1e-9);
  }
}

// A chamfer of a straight edge between a plane and a cylinder it runs along
// is the chord of its round: from where the ball of the size touches the
// plane to where it touches the cylinder. The section it adds (concave) or
// takes (convex) is the triangle of the edge and the two touching points,
// less or more the circle's segment between the edge and the cylinder's
// touching point. The fillet engine bevels such edges alone (no corner);
// the builder's record, which takes them where they meet other chamfers,
// has the same springs.
//   - the two concave vertical edges of a round tab of radius 5 on a side;
//   - the two convex edges of a flat along a round bar of radius 10.
TEST(ArcBlendRecord, ChamferAlongACylinderIsTheChordOfItsRound) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double c = 20;
  struct Case {
    const char* name;
    modeling::profile::Segments plan;
    double flat;   // the plane's x at the edges (their y is 0 for the tab)
    double big;    // the cylinder's radius
    double sense;  // +1 convex, -1 concave
  };
  const Case cases[] = {
      {"round tab on a side",
       {{0, 0}, {Line{{25, 0}}, Arc{{30, -5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}}, 0, 5, -1},
      {"flat along a round bar", {{6, -8}, {Line{{6, 8}}, Arc{{-10, 0}, {6, -8}}}}, 6, 10, 1},
  };
  for (const Case& k : cases) {
    const auto prism = path_prism(k.plan, c);
    const auto vertical = ids_where(prism, [&](const topology::Edge& e) {
      const Point3 p = e.front().point();
      const Point3 q = e.back().point();
      const bool upright = std::abs(p.x - q.x) < 1e-9 && std::abs(p.y - q.y) < 1e-9;
      return upright && (k.sense < 0 ? std::abs(p.y) < 1e-9 && std::abs(std::abs(p.x - 30) - 5) < 1e-9
                                     : std::abs(p.x - k.flat) < 1e-9);
    });
    ASSERT_EQ(vertical.size(), 2u);
    for (const double d : {0.5, 2.0}) {
      SCOPED_TRACE(fmt::format("{} {}", k.name, d));
      // In the section: the edge e, and where the ball touches the plane
      // and the circle (its centre the size from the plane and big + d from
      // the circle's centre for the concave edge, big - d for the convex).
      double area = 0;
      if (k.sense < 0) {
        const double xc = -std::sqrt((k.big + d) * (k.big + d) - d * d);  // from the tab's centre
        const core::Point2 e{-5, 0};
        const core::Point2 on_plane{xc, 0};
        const core::Point2 on_circle{xc * k.big / (k.big + d), -d * k.big / (k.big + d)};
        const double chord = std::hypot(on_circle.x - e.x, on_circle.y - e.y);
        const double angle = 2 * std::asin(chord / (2 * k.big));
        const double triangle = std::abs((on_plane.x - e.x) * (on_circle.y - e.y) -
                                         (on_plane.y - e.y) * (on_circle.x - e.x)) / 2;
        area = -(triangle - k.big * k.big * (angle - std::sin(angle)) / 2);
      } else {
        const double yc = std::sqrt((k.big - d) * (k.big - d) - (k.flat - d) * (k.flat - d));
        const core::Point2 e{k.flat, std::sqrt(k.big * k.big - k.flat * k.flat)};
        const core::Point2 on_plane{k.flat, yc};
        const core::Point2 on_circle{(k.flat - d) * k.big / (k.big - d), yc * k.big / (k.big - d)};
        const double chord = std::hypot(on_circle.x - e.x, on_circle.y - e.y);
        const double angle = 2 * std::asin(chord / (2 * k.big));
        const double triangle = std::abs((on_plane.x - e.x) * (on_circle.y - e.y) -
                                         (on_plane.y - e.y) * (on_circle.x - e.x)) / 2;
        area = triangle + k.big * k.big * (angle - std::sin(angle)) / 2;
      }
      const double expected = body_volume(prism) - 2 * c * area;
      const auto engine = blend_edges(prism, vertical, true, d);
      ASSERT_TRUE(engine.has_value()) << engine.error().message;
      // The engine's sections are fitted: within 1e-8.
      EXPECT_NEAR(body_volume(*engine), expected, expected * 1e-8);
    }
  }
}

// The D of a round bar of radius 10 cut by a flat at x = 6, chamfered with
// d on every edge, at u = d - (depth below its top): the flat moved in to
// 6 - u, the circle to 10 - u, and the chords of the vertical edges'
// chamfers (from where the ball of radius d touches the flat to where it
// touches the circle) where they stand; the three chamfers at each corner
// meet in a point, so the chord leaves the section once the moved flat and
// circle cross behind it.
double chamfered_d_section(double d, double u, bool* chord) {
  const double big = 10;
  const double flat = 6;
  const double yc = std::sqrt((big - d) * (big - d) - (flat - d) * (flat - d));
  const core::Point2 a{flat, yc};
  const core::Point2 b{(flat - d) * big / (big - d), yc * big / (big - d)};
  const double rho = big - u;
  const double x = flat - u;
  const core::Point2 q{x, std::sqrt(rho * rho - x * x)};
  // Right of the chord from b to a is the material's side (the centre's).
  const auto side = [&](core::Point2 p) { return (a.x - b.x) * (p.y - b.y) - (a.y - b.y) * (p.x - b.x); };
  Plan plan;
  *chord = side(q) > 0;
  if (!*chord) {
    const double t = std::atan2(q.y, q.x);
    plan.arc({0, 0}, rho, t, 2 * kPi - t);
    plan.line({q.x, -q.y}, q);
    return plan.area;
  }
  const core::Point2 e{(a.x - b.x), (a.y - b.y)};
  // On the chord: where it meets x = flat - u, and the circle of rho near b.
  const double k_flat = (x - b.x) / e.x;
  const core::Point2 on_flat{x, b.y + e.y * k_flat};
  const double hb = b.x * e.x + b.y * e.y;
  const double ee = e.x * e.x + e.y * e.y;
  const double k_circle = (-hb + std::sqrt(hb * hb - ee * (b.x * b.x + b.y * b.y - rho * rho))) / ee;
  const double k_other = (-hb - std::sqrt(hb * hb - ee * (b.x * b.x + b.y * b.y - rho * rho))) / ee;
  const double k = std::abs(k_circle) < std::abs(k_other) ? k_circle : k_other;
  const core::Point2 on_circle{b.x + e.x * k, b.y + e.y * k};
  const double t = std::atan2(on_circle.y, on_circle.x);
  plan.line(on_flat, on_circle);
  plan.arc({0, 0}, rho, t, 2 * kPi - t);
  plan.line({on_circle.x, -on_circle.y}, {on_flat.x, -on_flat.y});
  plan.line({on_flat.x, -on_flat.y}, on_flat);
  return plan.area;
}

// The 60 x 40 plan with a round notch of radius 5 about (30, 0) in its
// lower side, chamfered with d on every edge, at u = d - (depth below the
// top): the sides moved in by u, the notch's circle grown to 5 + u, the
// square corners as chamfered_square_corner gives them, and the chords of
// the notch's convex upright edges (from where the ball of radius d touches
// the side to where it touches the notch) where they stand, while they last.
double chamfered_notch_section(double d, double u, bool* chord) {
  const core::Point2 o{30, 0};
  const double big = 5;
  const double xc = 30 - std::sqrt((big + d) * (big + d) - d * d);
  const core::Point2 a{xc, 0};
  const core::Point2 b{o.x + (xc - o.x) * big / (big + d), d * big / (big + d)};
  const double rho = big + u;
  // Where the moved side meets the grown circle, left of the notch; the
  // chord is gone once that point lies on the material's side of it.
  const core::Point2 q{o.x - std::sqrt(rho * rho - u * u), u};
  const auto side = [&](core::Point2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  std::vector<core::Point2> left;
  *chord = side(q) < 0;
  if (!*chord) {
    left = {q};
  } else {
    const core::Point2 e{b.x - a.x, b.y - a.y};
    const core::Point2 on_side{a.x + e.x * (u / e.y), u};
    const double gx = a.x - o.x;
    const double gy = a.y - o.y;
    const double ee = e.x * e.x + e.y * e.y;
    const double hb = gx * e.x + gy * e.y;
    const double root = std::sqrt(hb * hb - ee * (gx * gx + gy * gy - rho * rho));
    const double k1 = (-hb + root) / ee;
    const double k2 = (-hb - root) / ee;
    const double k = std::abs(k1 - 1) < std::abs(k2 - 1) ? k1 : k2;
    left = {on_side, {a.x + e.x * k, a.y + e.y * k}};
  }
  std::vector<core::Point2> ring;
  const auto add = [&](const std::vector<core::Point2>& points) { ring.insert(ring.end(), points.begin(), points.end()); };
  add(chamfered_square_corner({0, 0}, {0, -1}, {1, 0}, d, u));
  add(left);
  const std::size_t arc_from = ring.size() - 1;
  for (auto it = left.rbegin(); it != left.rend(); ++it) ring.push_back({60 - it->x, it->y});
  add(chamfered_square_corner({60, 0}, {1, 0}, {0, 1}, d, u));
  add(chamfered_square_corner({60, 40}, {0, 1}, {-1, 0}, d, u));
  add(chamfered_square_corner({0, 40}, {-1, 0}, {0, -1}, d, u));
  Plan plan;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const core::Point2 p = ring[i];
    const core::Point2 q2 = ring[(i + 1) % ring.size()];
    if (i == arc_from) {
      plan.arc(o, rho, std::atan2(p.y - o.y, p.x - o.x), std::atan2(q2.y - o.y, q2.x - o.x));
    } else {
      plan.line(p, q2);
    }
  }
  return plan.area;
}

// Every edge chamfered at once where chamfers along a cylinder and round
// arcs meet at convex corners: the upright edges between a plane and a
// cylinder take the chord of their round, and at each corner the rim along
// the plane (a plane), the rim round the cylinder (a cone) and the upright
// chord meet in one point, the cone crossing the planes in conics. The
// volumes are the prisms' slices, split where the chords leave them (the
// section's area has a kink there) and, for the notch's square corners, at
// d / 2.
//   - a round notch of radius 5 in a side of a 60 x 40 plan;
//   - a round bar of radius 10 with a flat at x = 6 (a D).
TEST(ArcBlendRecord, ChamferCornersOfArcsAndCurvedFaces) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double c = 20;
  struct Case {
    const char* name;
    modeling::profile::Segments plan;
    double (*section)(double d, double u, bool* chord);
    bool square_corners;
    std::size_t faces;
  };
  const Case cases[] = {
      {"round notch in a side",
       {{0, 0}, {Line{{25, 0}}, Arc{{30, 5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}},
       chamfered_notch_section, true, 8 + 18},
      {"flat along a round bar", {{6, -8}, {Line{{6, 8}}, Arc{{-10, 0}, {6, -8}}}}, chamfered_d_section, false, 4 + 6},
  };
  for (const Case& k : cases) {
    const auto prism = path_prism(k.plan, c);
    for (const double d : {0.5, 2.0}) {
      SCOPED_TRACE(fmt::format("{} {}", k.name, d));
      bool chord = false;
      const auto area = [&](double u) { return k.section(d, u, &chord); };
      // Where the chord leaves the section (if it does before d).
      double lo = 0;
      double hi = d;
      for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        area(mid);
        (chord ? lo : hi) = mid;
      }
      std::vector<double> splits{hi};
      if (k.square_corners) splits.push_back(d / 2);
      std::sort(splits.begin(), splits.end());
      const double expected = sliced_chamfered_prism(area, c, d, splits);
      const auto all = blend_edges(prism, sharp_edge_ids(prism), true, d);
      ASSERT_TRUE(all.has_value()) << all.error().message;
      modeling::testing::expect_valid(*all);
      modeling::testing::expect_watertight(*all);
      EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
      // The prism's faces and a chamfer for each of its edges; no corner
      // adds a face.
      EXPECT_EQ(shell_faces(*all).size(), k.faces);
    }
  }
}

// A box with rounded vertical edges, hollowed with its top open: the inner
// wall's arcs are curves fitted through the offset circles, not the exact
// circles. Every sharp edge given straight to the builder makes four closed
// chains of lines and arcs (outside bottom and top, convex; inside top,
// convex; inside floor, concave). Each chain sweeps the corner section of
// area (1 - pi/4) r^2 along a rounded rectangle: its centroid lies
// r (10 - 3 pi) / (12 - 3 pi) from the edge into the material, so the path
// is the chain's plan offset by that much (its perimeter P less 2 pi c
// where the material lies inside the plan, more where outside). The four
// chains' offsets cancel: V0 - 2 A P of the outer plan.
TEST(ArcBlendRecord, HollowedRoundedBoxWithFittedInnerArcs) {
  const double a = 120, b = 80, h = 50, big = 6, wall = 3, r = 0.5;
  const auto box = checked_body(prism_faces({{0, 0}, {a, 0}, {a, b}, {0, b}}, h));
  const auto vertical = ids_where(box, [](const topology::Edge& e) {
    return e.front().point().x == e.back().point().x && e.front().point().y == e.back().point().y;
  });
  ASSERT_EQ(vertical.size(), 4u);
  const auto rounded = blend_edges(box, vertical, false, big);
  ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
  const auto faces = shell_faces(*rounded);
  std::vector<std::uint32_t> top;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto plane = face_plane(faces[i]);
    if (plane && plane->normal.z > 0.5 && plane->origin.z == h) top.push_back(static_cast<std::uint32_t>(i));
  }
  ASSERT_EQ(top.size(), 1u);
  const auto hollow = adapter::shell(*rounded, top, wall);
  ASSERT_TRUE(hollow.has_value()) << hollow.error().message;
  const auto hollow_faces = shell_faces(*hollow);
  const auto smooth = adapter::smooth_edge_map(hollow_faces);
  std::vector<topology::Edge> sharp;
  std::size_t fitted = 0;
  for (const auto& e : shell_edge_list(hollow_faces)) {
    if (smooth.smooth(e)) continue;
    sharp.push_back(e);
    fitted += std::holds_alternative<geometry::BsplineCurve<Point3>>(e.curve()) ? 1 : 0;
  }
  ASSERT_EQ(sharp.size(), 32u);
  // The fault needs the inner arcs as fitted curves.
  EXPECT_GE(fitted, 4u);
  const auto outcome = straight_edge_blend(hollow_faces, sharp, r, false, false);
  const auto* built = std::get_if<Built>(&outcome);
  ASSERT_NE(built, nullptr) << refusal(outcome);
  const auto body = checked_body(built->faces);
  const double inner_big = big - wall;
  const double v0 = (a * b - (4 - kPi) * big * big) * h -
                    ((a - 2 * wall) * (b - 2 * wall) - (4 - kPi) * inner_big * inner_big) * (h - wall);
  const double section = (1 - kPi / 4) * r * r;
  const double offset = r * (10 - 3 * kPi) / (12 - 3 * kPi);
  const double outer = 2 * (a + b) - (8 - 2 * kPi) * big;
  const double inner = 2 * (a + b - 4 * wall) - (8 - 2 * kPi) * inner_big;
  const double expected = v0 - 2 * section * (outer - 2 * kPi * offset) - section * (inner + 2 * kPi * offset) +
                          section * (inner - 2 * kPi * offset);
  EXPECT_NEAR(body_volume(body), expected, expected * 1e-9);
}

// The bottom circle of a cylinder alone, given straight to the builder: the
// quarter arcs join one another tangentially over the seams, each blend a
// torus segment (a cone segment for a chamfer); the volume is the corner
// section turned about the axis (Pappus: its area times its centroid's
// circle, the chamfer's triangle d^2 / 2 at radius - d / 3).
TEST(ArcBlendRecord, CircleOfArcsJoinedOverSeams) {
  const double radius = 5;
  const double height = 10;
  const double r = 1;
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, radius, height);
  ASSERT_TRUE(cylinder.has_value());
  const auto faces = shell_faces(*cylinder);
  std::vector<topology::Edge> arcs;
  for (const auto& e : shell_edge_list(faces)) {
    if (e.front().point().z == 0 && e.back().point().z == 0) arcs.push_back(e);
  }
  ASSERT_GE(arcs.size(), 2u);
  const auto outcome = straight_edge_blend(faces, arcs, r, false, false);
  const auto* built = std::get_if<Built>(&outcome);
  ASSERT_NE(built, nullptr) << refusal(outcome);
  const auto body = checked_body(built->faces);
  const double removed = 2 * kPi * ((1 - kPi / 4) * r * r * radius - (5.0 / 6 - kPi / 4) * r * r * r);
  EXPECT_NEAR(body_volume(body), kPi * radius * radius * height - removed, 1e-9 * kPi * radius * radius * height);

  const auto chamfered = straight_edge_blend(faces, arcs, r, true, false);
  const auto* cone = std::get_if<Built>(&chamfered);
  ASSERT_NE(cone, nullptr) << refusal(chamfered);
  const double cut = r * r / 2 * 2 * kPi * (radius - r / 3);
  EXPECT_NEAR(body_volume(checked_body(cone->faces)), kPi * radius * radius * height - cut,
              1e-9 * kPi * radius * radius * height);
  // A round past half the radius: the tube is wider than the ring (a
  // spindle torus), the round's quarter of it still outside the axis.
  for (const double big : {2.6, 4.9}) {
    SCOPED_TRACE(big);
    const auto spindle = straight_edge_blend(faces, arcs, big, false, false);
    const auto* round = std::get_if<Built>(&spindle);
    ASSERT_NE(round, nullptr) << refusal(spindle);
    const auto body = checked_body(round->faces);
    EXPECT_EQ(spindle_tori(body), 4u);
    const double taken = 2 * kPi * ((1 - kPi / 4) * big * big * radius - (5.0 / 6 - kPi / 4) * big * big * big);
    const double whole = kPi * radius * radius * height - taken;
    EXPECT_NEAR(body_volume(body), whole, 1e-9 * whole);
  }
  // A round larger than the arc (its ball centres past the axis), a chamfer
  // that takes the whole end, and the curvature-continuous profile, which
  // the arcs do not take.
  EXPECT_EQ(refusal(straight_edge_blend(faces, arcs, 5.5, false, false)).unsupported, true);
  EXPECT_EQ(refusal(straight_edge_blend(faces, arcs, radius, true, false)),
            (Refusal{false, "the size is too large for the edge length"}));
  EXPECT_EQ(refusal(straight_edge_blend(faces, arcs, r, false, true)),
            (Refusal{true, "a selected edge is not straight"}));
}

// Chamfers along chains of lines and arcs on a prism with one rounded
// vertical corner (the arc drawn in the profile, or a round blended first),
// given straight to the builder. The chamfer of a chain is its triangle of
// area d^2 / 2 swept along the chain, mitred at the sharp corners: its
// volume is the area times the path of its centroid, the plan offset d / 3
// into the material (the arc's radius R - d / 3). Every edge chamfered adds
// the three sharp vertical edges (d^2 / 2 c each) less, at each of the six
// sharp corners, their overlap with the chain's two prisms (d^3 / 3 twice
// less d^3 / 4 where all three meet).
TEST(ArcBlendRecord, ChamfersAlongArcs) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double a = 60, b = 40, c = 20, big = 5, q = std::sqrt(0.5);
  const modeling::profile::Segments drawn{
      {0, 0}, {Line{{a, 0}}, Line{{a, b - big}}, Arc{{a - big + big * q, b - big + big * q}, {a - big, b}}, Line{{0, b}}}};
  struct Case {
    const char* name;
    bool blended_round;
    bool every_edge;
    double d;
  };
  const Case cases[] = {
      {"bottom chain, drawn arc", false, false, 1.0},
      {"bottom chain, blended round", true, false, 1.0},
      {"every edge, drawn arc", false, true, 1.0},
      {"every edge, blended round, large chamfer", true, true, 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    api::BodyHandle prism = path_prism(drawn, c);
    if (k.blended_round) {
      prism = checked_body(prism_faces({{0, 0}, {a, 0}, {a, b}, {0, b}}, c));
      const auto corner = ids_where(prism, [&](const topology::Edge& e) {
        return e.front().point().x == a && e.front().point().y == b && e.back().point().x == a &&
               e.back().point().y == b;
      });
      ASSERT_EQ(corner.size(), 1u);
      const auto rounded = blend_edges(prism, corner, false, big);
      ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
      prism = *rounded;
    }
    const auto faces = shell_faces(prism);
    const auto smooth = adapter::smooth_edge_map(faces);
    std::vector<topology::Edge> chosen;
    for (const auto& e : shell_edge_list(faces)) {
      if (smooth.smooth(e)) continue;
      if (k.every_edge || (std::fabs(e.front().point().z) < 1e-9 && std::fabs(e.back().point().z) < 1e-9)) {
        chosen.push_back(e);
      }
    }
    ASSERT_EQ(chosen.size(), k.every_edge ? 13u : 5u);
    const auto outcome = straight_edge_blend(faces, chosen, k.d, true, false);
    const auto* built = std::get_if<Built>(&outcome);
    ASSERT_NE(built, nullptr) << refusal(outcome);
    const auto body = checked_body(built->faces);
    std::size_t cones = 0;
    for (const auto& face : built->faces) {
      cones += std::holds_alternative<geometry::RevolutionSurface>(face.surface()) ? 1 : 0;
    }
    EXPECT_EQ(cones, k.every_edge ? 2u : 1u);
    const double d = k.d;
    const double path = 2 * (a + b) - 8 * d / 3 + (kPi / 2 - 2) * (big - d / 3);
    double cut = d * d / 2 * path;
    if (k.every_edge) cut = 2 * cut + 3 * d * d / 2 * c - 6 * (2 * d * d * d / 3 - d * d * d / 4);
    const double expected = c * (a * b - (1 - kPi / 4) * big * big) - cut;
    EXPECT_NEAR(body_volume(body), expected, expected * 1e-9);
    if (!k.every_edge) continue;
    // The same through the operation a designer's "chamfer all edges" runs.
    const auto all = blend_edges(prism, sharp_edge_ids(prism), true, d);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all, true);
    EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
  }
}

}  // namespace
}  // namespace lv::fillet::test
