// Corners where one blend meets two of the other sense across their common
// face: the two wrap round the odd one's end as a torus, and the body is the
// one that rounding the odd edge first and then every other edge makes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/rounded_prisms.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

using core::kPi;

std::size_t torus_faces(const api::BodyHandle& body) {
  std::size_t n = 0;
  for (const auto& face : shell_faces(body)) {
    n += std::holds_alternative<geometry::ToroidalSurface>(face.surface()) ? 1 : 0;
  }
  return n;
}

// The plan 60 x 40 with a half-disc tab of radius 5 about (30, 0) below its
// lower side, its two concave vertical edges rounded with r and then shrunk
// by r: the sides moved in by r, the tab's circle 5 - r, and each concave
// round grown to 2r about its centre (30 -+ w, -r), w = sqrt((5 + r)^2 - r^2),
// touching the moved side and the tab's circle.
Plan shrunk_tab_plan(double r) {
  const double w = std::sqrt((5 + r) * (5 + r) - r * r);
  const double alpha = std::atan2(r, w);
  Plan plan;
  plan.line({r, r}, {30 - w, r});
  plan.arc({30 - w, -r}, 2 * r, kPi / 2, alpha);
  plan.arc({30, 0}, 5 - r, -kPi + alpha, -alpha);
  plan.arc({30 + w, -r}, 2 * r, kPi - alpha, kPi / 2);
  plan.line({30 + w, r}, {60 - r, r});
  plan.line({60 - r, r}, {60 - r, 40 - r});
  plan.line({60 - r, 40 - r}, {r, 40 - r});
  plan.line({r, 40 - r}, {r, r});
  return plan;
}

// A polygon's plan (counter-clockwise) with its concave corners rounded
// with r, shrunk by r: each side moved in by r, meeting its neighbours at the
// convex corners, and each concave round grown to 2r about its centre (the
// point r outside both sides there).
Plan shrunk_polygon_plan(const std::vector<core::Point2>& polygon, double r) {
  const std::size_t n = polygon.size();
  std::vector<core::Point2> t(n);
  std::vector<core::Point2> m(n);
  for (std::size_t i = 0; i < n; ++i) {
    const core::Point2 p = polygon[i];
    const core::Point2 q = polygon[(i + 1) % n];
    const double length = std::hypot(q.x - p.x, q.y - p.y);
    t[i] = {(q.x - p.x) / length, (q.y - p.y) / length};
    m[i] = {-t[i].y, t[i].x};
  }
  // Per corner: where the shrunk plan arrives there and where it leaves, and
  // the concave round between them (its centre and turn), if any.
  struct Corner {
    core::Point2 in;
    core::Point2 out;
    std::optional<std::pair<core::Point2, double>> round;
  };
  std::vector<Corner> corners;
  for (std::size_t i = 0; i < n; ++i) {
    const core::Point2 a = m[(i + n - 1) % n];
    const core::Point2 b = m[i];
    const core::Point2 v = polygon[i];
    // The point o along both sides' inward normals from the corner.
    const auto at = [&](double o) {
      const double det = a.x * b.y - a.y * b.x;
      return core::Point2{v.x + (o * b.y - a.y * o) / det, v.y + (a.x * o - o * b.x) / det};
    };
    const core::Point2 u = t[(i + n - 1) % n];
    const double turn = std::atan2(u.x * t[i].y - u.y * t[i].x, u.x * t[i].x + u.y * t[i].y);
    if (turn > 0) {
      const core::Point2 x = at(r);
      corners.push_back({x, x, std::nullopt});
    } else {
      const core::Point2 c = at(-r);
      corners.push_back(
          {{c.x + 2 * r * a.x, c.y + 2 * r * a.y}, {c.x + 2 * r * b.x, c.y + 2 * r * b.y}, std::pair{c, -turn}});
    }
  }
  Plan plan;
  for (std::size_t i = 0; i < n; ++i) {
    const Corner& k = corners[i];
    if (k.round) {
      const core::Point2 a = m[(i + n - 1) % n];
      const double t0 = std::atan2(a.y, a.x);
      plan.arc(k.round->first, 2 * r, t0, t0 - k.round->second);
    }
    plan.line(k.out, corners[(i + 1) % n].in);
  }
  return plan;
}

// The faces of a 20 x 20 x 5 plate with a 10 x 10 x 5 boss on it, flush
// with the plate's sides at x = 0 and y = 0.
std::vector<topology::Face> boss_in_corner() {
  return polyhedron({{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {20, 0, 5}, {20, 20, 5}, {0, 20, 5},
                     {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}},
                    {{0, 3, 2, 1},
                     {1, 2, 5, 4},
                     {2, 3, 6, 5},
                     {4, 5, 6, 9, 8, 7},
                     {0, 10, 13, 9, 6, 3},
                     {0, 1, 4, 7, 11, 10},
                     {10, 11, 12, 13},
                     {7, 8, 12, 11},
                     {8, 9, 13, 12}});
}

TEST(WrapCorner, EveryEdgeRoundedAtOnce) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double r = 0.5;
  const double c = 20;
  const Plan tab = shrunk_tab_plan(r);
  const std::vector<core::Point2> oblique{{0, 0}, {60, 0}, {60, 20}, {30, 20}, {10, 40}, {0, 40}};
  const Plan oblique_plan = shrunk_polygon_plan(oblique, r);
  struct Case {
    const char* name;
    api::BodyHandle body;
    double r;
    double expected;
    std::size_t tori;  // at least
  };
  const auto l_block = path_prism(
      {{0, 0}, {Line{{60, 0}}, Line{{60, 20}}, Line{{20, 20}}, Line{{20, 40}}, Line{{0, 40}}, Line{{0, 0}}}}, c);
  const auto tab_prism =
      path_prism({{0, 0}, {Line{{25, 0}}, Arc{{30, -5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}}, c);
  const auto leaning_l = [&] {
    const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const modeling::profile::Segments plan{
        {0, 0}, {Line{{60, 0}}, Line{{60, 20}}, Line{{20, 20}}, Line{{20, 40}}, Line{{0, 40}}, Line{{0, 0}}}};
    const auto face = modeling::face_from_profile(frame, plan, {});
    if (!face) throw std::runtime_error(face.error().message);
    auto body = modeling::extrude(*face, {4, 3, c});
    if (!body) throw std::runtime_error(body.error().message);
    return *body;
  }();
  const Case cases[] = {
      // The inner edge of an L, concave below two convex rims at the top
      // and above two at the bottom: the same as that edge rounded with r
      // first, whose arc shrinks to a concave round of 2r.
      {"inner corner of an L", l_block, r, rounded_everywhere(1600, 200, c, r, r, {{{20, 20}, false}}), 2},
      {"inner corner of an L, large size", l_block, 6, rounded_everywhere(1600, 200, c, 6, 6, {{{20, 20}, false}}), 2},
      // The same where the inner walls meet at 135 degrees: the wrap turns
      // through 45 degrees.
      {"inner corner at 135 degrees", checked_body(prism_faces(oblique, c)), r,
       grown_prism(oblique_plan.area, oblique_plan.perimeter, c, r), 2},
      // A round tab on a side: its concave edges lie between the side and
      // the tab's cylinder, the rims above them are a line and the tab's
      // arc (a torus of its own), and the wrap touches the arc's torus.
      {"round tab on a side", tab_prism, r, grown_prism(tab.area, tab.perimeter, c, r), 6},
      // A 10 x 10 x 5 boss standing flush in a corner of a 20 x 20 x 5
      // plate: its convex vertical edge above two concave feet, and two
      // concave feet below convex edges of the plate's L-shaped sides. The
      // figure is an independent kernel's (Debian's OCCT 7.6: the two boxes
      // fused with the result simplified, then a fillet of every edge that
      // is not smooth: 2489.502190501 mm^3), whose corners there are the
      // same tori.
      {"boss in a corner of a plate", checked_body(boss_in_corner()), r, 2489.502190501, 3},
      // The L prism extruded along (4, 3, 20): the inner edge leans, so the
      // ball rolling on the top (or bottom) and on its round turns round an
      // ellipse, and the wrap is a surface through its sections. The figure
      // is an independent kernel's (Debian's OCCT 7.6: the same prism, a
      // fillet of all its edges: 31972.866134391 mm^3); the two agree to
      // 1.2e-5 mm^3, and 33 sections instead of 17 move this kernel's figure
      // by 1.4e-7.
      {"inner corner of a leaning L", leaning_l, r, 31972.866134391, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto all = blend_edges(k.body, sharp_edge_ids(k.body), false, k.r);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all, true);
    modeling::testing::expect_watertight(*all);
    EXPECT_NEAR(body_volume(*all), k.expected, k.expected * 1e-9);
    EXPECT_GE(torus_faces(*all), k.tori);
  }
}

// The round tab rounded with a size past half its radius: the round along
// the tab's arc is a spindle torus (its tube wider than its ring, the
// round's quarter of it outside the tab's axis), touched by the wraps. The
// figures are Steiner's, and an independent kernel's (Debian's OCCT 7.6: the
// same prism, a fillet of all its edges) agrees with them to the last digit
// printed: 47917.668416274 mm^3 at 3 and 46510.630189047 mm^3 at 4.9.
TEST(WrapCorner, TabRoundedNearlyToItsRadius) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const auto tab =
      path_prism({{0, 0}, {Line{{25, 0}}, Arc{{30, -5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}}, 20);
  for (const double r : {3.0, 4.9}) {
    SCOPED_TRACE(r);
    const Plan plan = shrunk_tab_plan(r);
    const double expected = grown_prism(plan.area, plan.perimeter, 20, r);
    const auto all = blend_edges(tab, sharp_edge_ids(tab), false, r);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all, true);
    modeling::testing::expect_watertight(*all);
    EXPECT_EQ(spindle_tori(*all), 2u);
    EXPECT_GE(torus_faces(*all), 6u);
    EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
  }
}

// The tab prism's plan after its two concave vertical edges are chamfered
// with d (the chord of the round: from where the ball of radius d touches
// the side to where it touches the tab's circle) and its four convex ones
// (d along each side), taken in by u: every side, chord and the circle
// moved in by u and met where they cross, the convex corners' diagonals
// kept where they are. That is the level d - u below the top (or above the
// bottom) of the prism chamfered on every edge with d, where the rims'
// chamfers have taken u and, at the concave edges, the chamfer of the line
// the chord's chamfer leaves on the top.
double chamfered_tab_section(double d, double u) {
  const core::Point2 o{30, 0};
  const double big = 5;
  const double xc = 30 - std::sqrt((big + d) * (big + d) - d * d);
  const core::Point2 a1{xc, 0};
  const core::Point2 b1{o.x + (xc - o.x) * big / (big + d), o.y - d * big / (big + d)};
  // The line through p along t moved in (to its left) by u.
  struct Side {
    core::Point2 p;
    core::Point2 t;
  };
  const auto moved = [&](core::Point2 p, core::Point2 q) {
    const double l = std::hypot(q.x - p.x, q.y - p.y);
    const core::Point2 t{(q.x - p.x) / l, (q.y - p.y) / l};
    return Side{{p.x - t.y * u, p.y + t.x * u}, t};
  };
  const auto cross_sides = [](const Side& s, const Side& r) {
    const double det = s.t.x * r.t.y - s.t.y * r.t.x;
    const double k = ((r.p.x - s.p.x) * r.t.y - (r.p.y - s.p.y) * r.t.x) / det;
    return core::Point2{s.p.x + s.t.x * k, s.p.y + s.t.y * k};
  };
  // Where the moved chord meets the circle of radius 5 - u, near b.
  const auto on_circle = [&](const Side& s, core::Point2 near) {
    const double gx = s.p.x - o.x;
    const double gy = s.p.y - o.y;
    const double hb = gx * s.t.x + gy * s.t.y;
    const double root = std::sqrt(hb * hb - (gx * gx + gy * gy - (big - u) * (big - u)));
    const core::Point2 x1{s.p.x + s.t.x * (-hb + root), s.p.y + s.t.y * (-hb + root)};
    const core::Point2 x2{s.p.x + s.t.x * (-hb - root), s.p.y + s.t.y * (-hb - root)};
    return std::hypot(x1.x - near.x, x1.y - near.y) < std::hypot(x2.x - near.x, x2.y - near.y) ? x1 : x2;
  };
  const Side bottom = moved({0, 0}, {60, 0});
  const Side chord1 = moved(a1, b1);
  const core::Point2 b2{60 - b1.x, b1.y};
  const Side chord2 = moved(b2, {60 - xc, 0});
  const core::Point2 k1 = cross_sides(bottom, chord1);
  const core::Point2 k2 = on_circle(chord1, b1);
  const core::Point2 k3 = on_circle(chord2, b2);
  const core::Point2 k4 = cross_sides(chord2, bottom);
  const auto corner = [&](core::Point2 c, core::Point2 in, core::Point2 out) {
    return chamfered_square_corner(c, in, out, d, u);
  };
  std::vector<core::Point2> ring;
  const auto add = [&](const std::vector<core::Point2>& points) { ring.insert(ring.end(), points.begin(), points.end()); };
  Plan plan;
  add(corner({0, 0}, {0, -1}, {1, 0}));
  ring.push_back(k1);
  ring.push_back(k2);
  const std::size_t arc_from = ring.size() - 1;
  ring.push_back(k3);
  ring.push_back(k4);
  add(corner({60, 0}, {1, 0}, {0, 1}));
  add(corner({60, 40}, {0, 1}, {-1, 0}));
  add(corner({0, 40}, {-1, 0}, {0, -1}));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const core::Point2 p = ring[i];
    const core::Point2 q = ring[(i + 1) % ring.size()];
    if (i == arc_from) {
      // Counter-clockwise round the tab's bottom, past the angle 3 pi / 2.
      const double t0 = std::atan2(p.y - o.y, p.x - o.x);
      double t1 = std::atan2(q.y - o.y, q.x - o.x);
      while (t1 <= t0) t1 += 2 * kPi;
      plan.arc(o, big - u, t0, t1);
    } else {
      plan.line(p, q);
    }
  }
  return plan.area;
}

// Every edge of the prism with a round tab on its side chamfered at once:
// the concave vertical edges between the side and the tab's cylinder take
// the chord of their round, and at their ends, where the rims along the side
// and round the tab meet them, the corner is the one that chamfering the
// concave edge first and then the rims' chain makes (a plane across the
// chord's chamfer, meeting the side's rim chamfer in a line and the tab's
// cone in a conic). The volume is the prism's slices (the convex corners'
// diagonals end at u = d / 2).
TEST(WrapCorner, TabChamferedEverywhere) {
  using modeling::profile::Arc;
  using modeling::profile::Line;
  const double c = 20;
  const auto tab =
      path_prism({{0, 0}, {Line{{25, 0}}, Arc{{30, -5}, {35, 0}}, Line{{60, 0}}, Line{{60, 40}}, Line{{0, 40}}}}, c);
  // At 4 the corner's line on the top meets what is left of the tab's round
  // (radius 1) above the side's line.
  for (const double d : {0.5, 2.0, 4.0}) {
    SCOPED_TRACE(d);
    const double expected =
        sliced_chamfered_prism([&](double u) { return chamfered_tab_section(d, u); }, c, d, {d / 2});
    const auto all = blend_edges(tab, sharp_edge_ids(tab), true, d);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all);
    modeling::testing::expect_watertight(*all);
    EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
    // The prism's 8 faces, a chamfer for each of its 18 edges, and the four
    // corners' planes (the convex corners' three chamfers meet in a point).
    const auto faces = shell_faces(*all);
    EXPECT_EQ(faces.size(), 8u + 18u + 4u);
  }
}


// A square concave corner c of an upright prism's plan chamfered with d on
// its three edges, at u = d - (depth below the top): the two sides and the
// upright edge's chord (from d back along the arriving side to d on along
// the leaving one) moved in by u and met where they cross. The chord moves
// with the sides because the corner is the chamfer of the chord's line on
// the top, d along the top and d down the chord's face. `in` and `out` as for
// a convex corner.
std::vector<core::Point2> chamfered_square_inner_corner(core::Point2 c, core::Point2 in, core::Point2 out, double d,
                                                        double u) {
  const auto left = [](core::Point2 t) { return core::Point2{-t.y, t.x}; };
  // Where the line through p along t meets the one through q along w.
  const auto meet = [](core::Point2 p, core::Point2 t, core::Point2 q, core::Point2 w) {
    const double k = ((q.x - p.x) * w.y - (q.y - p.y) * w.x) / (t.x * w.y - t.y * w.x);
    return core::Point2{p.x + t.x * k, p.y + t.y * k};
  };
  const core::Point2 a{c.x - in.x * d, c.y - in.y * d};
  const core::Point2 b{c.x + out.x * d, c.y + out.y * d};
  const double l = std::hypot(b.x - a.x, b.y - a.y);
  const core::Point2 t{(b.x - a.x) / l, (b.y - a.y) / l};
  const core::Point2 m_in = left(in);
  const core::Point2 m_out = left(out);
  const core::Point2 m_chord = left(t);
  const core::Point2 chord{a.x + m_chord.x * u, a.y + m_chord.y * u};
  return {meet({c.x + m_in.x * u, c.y + m_in.y * u}, in, chord, t),
          meet(chord, t, {c.x + m_out.x * u, c.y + m_out.y * u}, out)};
}

// The area of a plan of square corners (each convex or concave, every loop
// run with the material on its left) at u, chamfered as above.
struct SquareCorner {
  core::Point2 c, in, out;
  bool convex;
};
double chamfered_square_plan(const std::vector<std::vector<SquareCorner>>& loops, double d, double u) {
  Plan plan;
  for (const auto& loop : loops) {
    std::vector<core::Point2> ring;
    for (const SquareCorner& k : loop) {
      const auto points = k.convex ? chamfered_square_corner(k.c, k.in, k.out, d, u)
                                   : chamfered_square_inner_corner(k.c, k.in, k.out, d, u);
      ring.insert(ring.end(), points.begin(), points.end());
    }
    for (std::size_t i = 0; i < ring.size(); ++i) plan.line(ring[i], ring[(i + 1) % ring.size()]);
  }
  return plan.area;
}

// Every edge of an upright prism with square concave corners chamfered at
// once: at the ends of each concave upright edge the two convex rims wrap
// its chamfer, the corner's plane the chamfer of the line the edge's chamfer
// leaves on the top (or the bottom). The volume is the prism's slices (the
// convex corners' diagonals end at u = d / 2). Before, these corners were
// Coons patches between the chamfers.
TEST(WrapCorner, SquareWalledPrismsChamferedEverywhere) {
  using modeling::profile::Line;
  const double c = 20;
  const core::Point2 east{1, 0};
  const core::Point2 north{0, 1};
  const core::Point2 west{-1, 0};
  const core::Point2 south{0, -1};
  const auto l_block = path_prism(
      {{0, 0}, {Line{{60, 0}}, Line{{60, 20}}, Line{{20, 20}}, Line{{20, 40}}, Line{{0, 40}}, Line{{0, 0}}}}, c);
  const std::vector<std::vector<SquareCorner>> l_plan{{{{0, 0}, south, east, true},
                                                       {{60, 0}, east, north, true},
                                                       {{60, 20}, north, west, true},
                                                       {{20, 20}, west, north, false},
                                                       {{20, 40}, north, west, true},
                                                       {{0, 40}, west, south, true}}};
  // A 40 x 40 plate with a 10 x 10 hole through it (the hole's loop run
  // clockwise, its corners concave).
  const auto holed = [&] {
    const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const modeling::profile::Segments outer{{0, 0}, {Line{{40, 0}}, Line{{40, 40}}, Line{{0, 40}}, Line{{0, 0}}}};
    const modeling::profile::Segments hole{{15, 15}, {Line{{15, 25}}, Line{{25, 25}}, Line{{25, 15}}, Line{{15, 15}}}};
    const auto face = modeling::face_from_profile(frame, outer, {hole});
    if (!face) throw std::runtime_error(face.error().message);
    auto body = modeling::extrude(*face, {0, 0, c});
    if (!body) throw std::runtime_error(body.error().message);
    return *body;
  }();
  const std::vector<std::vector<SquareCorner>> holed_plan{
      {{{0, 0}, south, east, true}, {{40, 0}, east, north, true}, {{40, 40}, north, west, true},
       {{0, 40}, west, south, true}},
      {{{15, 15}, west, north, false}, {{15, 25}, north, east, false}, {{25, 25}, east, south, false},
       {{25, 15}, south, west, false}}};
  struct Case {
    const char* name;
    api::BodyHandle body;
    std::vector<std::vector<SquareCorner>> plan;
    std::size_t faces;  // the prism's, a chamfer for each edge, a plane for each wrap
  };
  const Case cases[] = {
      {"inner corner of an L", l_block, l_plan, 8u + 18u + 2u},
      {"square hole through a plate", holed, holed_plan, 10u + 24u + 8u},
  };
  for (const Case& k : cases) {
    for (const double d : {0.5, 2.0}) {
      SCOPED_TRACE(testing::Message() << k.name << " d=" << d);
      const double expected =
          sliced_chamfered_prism([&](double u) { return chamfered_square_plan(k.plan, d, u); }, c, d, {d / 2});
      const auto all = blend_edges(k.body, sharp_edge_ids(k.body), true, d);
      ASSERT_TRUE(all.has_value()) << all.error().message;
      modeling::testing::expect_valid(*all);
      modeling::testing::expect_watertight(*all);
      EXPECT_NEAR(body_volume(*all), expected, expected * 1e-9);
      EXPECT_EQ(shell_faces(*all).size(), k.faces);
    }
  }
}

// A 40 x 20 x 8 foot with a rib on it, flush with its end at x = 0: the
// rib's plan in the plane y = 0 the triangle (0, 8), (30, 8), (0, 38), 6
// thick, so that its 45-degree slope meets the foot in a concave edge and
// its sides in convex ones (a bracket's gusset).
std::vector<topology::Face> rib_on_foot() {
  return polyhedron({{0, -10, 0}, {40, -10, 0}, {40, 10, 0}, {0, 10, 0}, {0, -10, 8}, {40, -10, 8}, {40, 10, 8},
                     {0, 10, 8}, {0, -3, 8}, {30, -3, 8}, {0, -3, 38}, {0, 3, 8}, {30, 3, 8}, {0, 3, 38}},
                    {{0, 3, 2, 1},
                     {1, 2, 6, 5},
                     {0, 1, 5, 4},
                     {2, 3, 7, 6},
                     {0, 4, 8, 10, 13, 11, 7, 3},
                     {4, 5, 6, 7, 11, 12, 9, 8},
                     {8, 9, 10},
                     {11, 13, 12},
                     {9, 12, 13, 10}});
}

// Every edge of the rib on its foot chamfered at once. At the slope's foot
// the convex edge between the slope and a side meets the two concave rims
// along the foot, neither square to it: chamfering it first leaves a line on
// the foot whose chamfer K meets each rim's chamfer in a mitre from the
// springs on the foot, and the two mitres' far ends lie apart on the odd
// chamfer's spring, closed by a triangle each (before, the corner patch
// folded over there). At the rib's base by the end the walls are square and
// the wrap is K alone; the convex corners' three chamfers meet in a point.
// The chamfered solid of a polyhedron is its volume less d^2 / 2 along each
// convex edge and plus that along each concave one, and a term of its
// corners in d^3 (each corner's faces scale with d): the same term at every
// size.
TEST(WrapCorner, RibOnAFootChamferedEverywhere) {
  const auto body = checked_body(rib_on_foot());
  const double sharp = 40 * 20 * 8 + 30 * 30 / 2.0 * 6;
  // Along an edge of angle t between its faces the chamfer's section is
  // d^2 sin(t) / 2. The convex edges: the foot's outline, the rib's slope
  // sides and back edges (square), and its top (45 degrees); the concave
  // ones: the rib's sides on the foot (square) and its slope's foot (135).
  const double s45 = std::sqrt(0.5);
  const double convex = 2 * (40 + 20) + 4 * 8 + (40 + 20 + 40 + 7 + 7) + 2 * 30 * std::sqrt(2.0) + 2 * 30 + 6 * s45;
  const double concave = 2 * 30 + 6 * s45;
  std::optional<double> corner_term;
  for (const double d : {0.25, 0.5, 1.0}) {
    SCOPED_TRACE(d);
    const auto all = blend_edges(body, sharp_edge_ids(body), true, d);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    modeling::testing::expect_valid(*all);
    modeling::testing::expect_watertight(*all);
    // Two triangles at each of the slope's two corners, planes of their own
    // within three times the size of the corner.
    std::size_t mitres = 0;
    for (const auto& face : shell_faces(*all)) {
      if (face.boundaries.size() != 1 || face.boundaries[0].edges.size() != 3) continue;
      if (!std::holds_alternative<geometry::Plane>(face.surface())) continue;
      bool near_corner = true;
      for (const auto& e : face.boundaries[0].edges) {
        const core::Point3 x = e.front().point();
        near_corner = near_corner && std::fabs(x.x - 30) <= 3 * d && std::fabs(std::fabs(x.y) - 3) <= 3 * d &&
                      std::fabs(x.z - 8) <= 3 * d;
      }
      mitres += near_corner ? 1 : 0;
    }
    EXPECT_EQ(mitres, 4u);
    const double term = (body_volume(*all) - sharp + (convex - concave) * d * d / 2) / (d * d * d);
    if (!corner_term) corner_term = term;
    EXPECT_NEAR(term, *corner_term, 1e-8);
  }
}

// The L prism extruded along leaning directions, every edge chamfered at
// once: the inner edge leans, so at its top and bottom neither wall is square
// to its rims, and each side of the corner closes with a triangle. As for
// any polyhedron chamfered without the chamfers running into one another,
// the volume is V0 - A d^2 + C d^3 (the edges' sections and the corners'
// faces scale with d): A and C read from two sizes give the third.
TEST(WrapCorner, LeaningLChamferedEverywhere) {
  using modeling::profile::Line;
  const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const modeling::profile::Segments plan{
      {0, 0}, {Line{{60, 0}}, Line{{60, 20}}, Line{{20, 20}}, Line{{20, 40}}, Line{{0, 40}}, Line{{0, 0}}}};
  const auto face = modeling::face_from_profile(frame, plan, {});
  ASSERT_TRUE(face.has_value()) << face.error().message;
  const double v0 = 1600 * 20;  // the plan's area times the height
  for (const core::Vector3 lean : {core::Vector3{4, 3, 20}, core::Vector3{10, -6, 20}, core::Vector3{-8, 2, 20}}) {
    SCOPED_TRACE(testing::Message() << "along " << lean.x << ", " << lean.y << ", " << lean.z);
    const auto body = modeling::extrude(*face, lean);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    std::vector<double> volumes;
    const double sizes[] = {0.5, 1.0, 2.0};
    for (const double d : sizes) {
      SCOPED_TRACE(d);
      const auto all = blend_edges(*body, sharp_edge_ids(*body), true, d);
      ASSERT_TRUE(all.has_value()) << all.error().message;
      modeling::testing::expect_valid(*all);
      modeling::testing::expect_watertight(*all);
      // The prism's 8 faces, a chamfer for each of its 18 edges, and at each
      // end of the inner edge the corner's plane and two triangles.
      EXPECT_EQ(shell_faces(*all).size(), 8u + 18u + 2u * 3u);
      volumes.push_back(body_volume(*all));
    }
    ASSERT_EQ(volumes.size(), 3u);
    // (V0 - V) / d^2 = A - C d, a line in d.
    const auto loss = [&](std::size_t i) { return (v0 - volumes[i]) / (sizes[i] * sizes[i]); };
    const double slope = (loss(1) - loss(0)) / (sizes[1] - sizes[0]);
    EXPECT_NEAR(loss(2), loss(0) + slope * (sizes[2] - sizes[0]), 1e-9 * v0 / (sizes[2] * sizes[2]));
  }
}

}  // namespace
}  // namespace lv::fillet::test
