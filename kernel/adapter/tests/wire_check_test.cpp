#include "kernel/adapter/wire_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using topology::Edge;
using topology::Face;
using topology::Vertex;
using topology::Wire;

constexpr double kH = 1e-5;
constexpr double kI = 3.8e-3;

Edge line(const Vertex& a, const Vertex& b) { return Edge::make(a, b, geometry::Line{a.point(), b.point()}); }

geometry::Surface xy_plane() { return geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

// A face whose one wire runs through the given vertices in order.
Face polygon_face(const std::vector<Vertex>& vs, geometry::Surface surface = xy_plane()) {
  Wire w;
  for (std::size_t i = 0; i < vs.size(); ++i) w.edges.push_back(line(vs[i], vs[(i + 1) % vs.size()]));
  return Face::try_new({w}, std::move(surface)).value();
}

std::vector<WireIssue> check(const Face& face, double h = kH, double i = kI, std::uint64_t index = 0) {
  std::vector<WireIssue> issues;
  check_face_wires(index, face, issues, h, i);
  return issues;
}

// The face, either way round, checks clean, and its boundary is placed in
// the parameter plane on its points: each segment's ends on the points
// they stand for, each segment shorter than `longest` in (u, v) where that
// is given, and each ending within `joined` of where the next one starts.
void expect_placed_on_its_points(const Face& given, std::optional<double> longest, double joined) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "as given");
    Face face = given;
    face.orientation = !reversed;
    const auto issues = check(face);
    EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : to_string(issues.front()));
    const auto placed = parameter_plane_placement(face, kH, kI);
    if (!placed) {
      ADD_FAILURE() << "the parameter plane's pass was given up";
      continue;
    }
    ASSERT_FALSE(placed->empty());
    const geometry::Surface surface = face.surface();
    for (std::size_t k = 0; k < placed->size(); ++k) {
      const PlacedBoundarySegment& s = (*placed)[k];
      SCOPED_TRACE(::testing::Message() << "edge " << s.edge << " segment " << k);
      for (const auto& [uv, p] : {std::pair{s.uv_start, s.start}, std::pair{s.uv_end, s.end}}) {
        EXPECT_LT(core::distance(geometry::surface_subs(surface, uv.x, uv.y), p), 10 * kH);
      }
      if (longest) EXPECT_LT(core::distance(s.uv_start, s.uv_end), *longest);
      const core::Point2 next = k + 1 < placed->size() ? (*placed)[k + 1].uv_start : placed->front().uv_start;
      EXPECT_LT(core::distance(s.uv_end, next), joined);
    }
  }
}

TEST(WireCheck, CleanBoundariesGiveNoIssue) {
  const Vertex a({0, 0, 0}), b({1, 0, 0}), c({1, 1, 0}), d({0, 1, 0});
  EXPECT_TRUE(check(polygon_face({a, b, c, d})).empty());
  // The same face used reversed: its wires are walked backwards.
  Face reversed = polygon_face({a, b, c, d});
  reversed.orientation = false;
  EXPECT_TRUE(check(reversed).empty());
  // A square with a square hole.
  const Vertex e({0.25, 0.25, 0}), f({0.75, 0.25, 0}), g({0.75, 0.75, 0}), h({0.25, 0.75, 0});
  Wire outer, hole;
  for (auto [p, q] : {std::pair{a, b}, {b, c}, {c, d}, {d, a}}) outer.edges.push_back(line(p, q));
  for (auto [p, q] : {std::pair{e, h}, {h, g}, {g, f}, {f, e}}) hole.edges.push_back(line(p, q));
  EXPECT_TRUE(check(Face::try_new({outer, hole}, xy_plane()).value()).empty());
}

TEST(WireCheck, BowTieCrossesInSpace) {
  const Vertex a({0, 0, 0}), b({1, 1, 0}), c({1, 0, 0}), d({0, 1, 0});
  const auto issues = check(polygon_face({a, b, c, d}), kH, kI, 3);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_FALSE(issues[0].gap || issues[0].sliver_distance);
  EXPECT_EQ(to_string(issues[0]),
            "face 3: boundary wire 0 crosses itself near (0.500, 0.500, 0.000) (in 3D, wire 0 edge 0 / wire 0 edge 2)");
}

TEST(WireCheck, FaceCheckedAgainKeepsItsIssuesUnderTheCallersIndex) {
  // A face met again (an untouched face of a body checked after every
  // cut) answers as the first check did, under the index it is given now,
  // appended after the issues already found.
  const Vertex a({0, 0, 0}), b({1, 1, 0}), c({1, 0, 0}), d({0, 1, 0});
  const Face bow_tie = polygon_face({a, b, c, d});
  const auto first = check(bow_tie, kH, kI, 3);
  ASSERT_EQ(first.size(), 1u);
  std::vector<WireIssue> issues = first;
  check_face_wires(8, bow_tie, issues, kH, kI);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0], first[0]);
  WireIssue expected = first[0];
  expected.face = 8;
  EXPECT_EQ(issues[1], expected);
  EXPECT_EQ(check(bow_tie, kH, kI, 3), first);
}

TEST(WireCheck, CrossingOnlyInTheParameterPlane) {
  // A twisted bilinear patch: the diagonals a-b and c-d cross in (u, v) but
  // pass each other at a distance in space.
  const geometry::Surface twisted = geometry::bspline_surface_new(
      std::pair{geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      std::vector<std::vector<Point3>>{{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 1}}}).value();
  const Vertex a({0, 0, 0}), b({1, 1, 1}), c({1, 0, 0}), d({0, 1, 0});
  const auto issues = check(polygon_face({a, b, c, d}, twisted));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_TRUE(issues[0].in_uv);
  EXPECT_EQ(to_string(issues[0]),
            "face 0: boundary wire 0 crosses itself near (0.500, 0.500, 0.500) (in UV, wire 0 edge 0 / wire 0 edge 2)");
}

TEST(WireCheck, ShortEdgeMergesItsVerticesInSpaceOnly) {
  // A 5e-6 step at the corner b: the edges on either side of it come within H
  // of each other. With a vertex tolerance above the step they count as
  // meeting at one vertex; with a tiny one they cross.
  const Vertex a({0, 0, 0}), b({1, 0, 0}), b2({1, 5e-6, 0}), c({1, 1, 0}), d({0, 1, 0});
  const Face face = polygon_face({a, b, b2, c, d});
  EXPECT_TRUE(check(face).empty());
  const auto issues = check(face, kH, 1e-9);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].edge_a, 0u);
  EXPECT_EQ(issues[0].edge_b, 2u);
  EXPECT_FALSE(issues[0].in_uv);
}

TEST(WireCheck, CoincidingEdgesAreASliverNotACrossing) {
  // Two edges from a to b: a line and a flat arc 1e-5 off it in the middle.
  const Vertex a({0, 0, 0}), b({1, 0, 0});
  const geometry::Curve bow = geometry::bspline_curve_new_or_panic(
      geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, std::vector<Point3>{{1, 0, 0}, {0.5, 2e-5, 0}, {0, 0, 0}});
  Wire w;
  w.edges.push_back(line(a, b));
  w.edges.push_back(Edge::make(b, a, bow));
  const auto issues = check(Face::try_new({w}, xy_plane()).value());
  ASSERT_EQ(issues.size(), 1u);
  ASSERT_TRUE(issues[0].sliver_distance.has_value());
  EXPECT_NEAR(*issues[0].sliver_distance, 1e-5, 1e-9);
  EXPECT_EQ(to_string(issues[0]),
            "face 0: sliver face about as narrow as the tolerance near (1.000, 0.000, 0.000) (wire 0 edge 0 / wire 0 "
            "edge 1 at most 1.0e-5 apart)");
}

TEST(WireCheck, GapIsReportedOnceWithItsLargerEnd) {
  // The edge from b to c has a curve that stops 1e-3 short of c.
  const Vertex a({0, 0, 0}), b({1, 0, 0}), c({1, 1, 0}), d({0, 1, 0});
  Wire w;
  w.edges.push_back(line(a, b));
  w.edges.push_back(Edge::make(b, c, geometry::Line{{1, 0, 0}, {1, 0.999, 0}}));
  w.edges.push_back(Edge::make(c, d, geometry::Line{{1, 1.002, 0}, {0, 1, 0}}));
  w.edges.push_back(line(d, a));
  const auto issues = check(Face::try_new({w}, xy_plane()).value());
  ASSERT_GE(issues.size(), 1u);
  ASSERT_TRUE(issues[0].gap.has_value());
  EXPECT_NEAR(*issues[0].gap, 1e-3, 1e-12);
  EXPECT_EQ(to_string(issues[0]), "face 0: wire 0 edge 1 does not end at its vertex (1.000, 1.000, 0.000) (gap 1.00e-3)");
  EXPECT_EQ(std::count_if(issues.begin(), issues.end(), [](const WireIssue& i) { return i.gap.has_value(); }), 1);
}

// Two faces running one arc opposite ways, the arc ending 1e-3 short of one
// of its vertices: the faces of one body share the arc's polyline (sampled
// once, reversed for the face that runs it backwards), and each face's
// findings, its gap of 1e-3 at that vertex, are the same bits whichever
// face sampled the arc first and as the face checked alone.
TEST(WireCheck, FacesSharingAnEdgeShareItsPolyline) {
  const Vertex b({1, 0, 0}), a({-1, -1e-3, 0});
  const Edge arc = Edge::make(b, a, geometry::conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, std::numbers::pi));
  const Edge chord = line(a, b);
  Wire one, other;
  one.edges = {arc, chord};
  other.edges = {chord.inverse(), arc.inverse()};
  const std::array<Face, 2> faces{Face::try_new({one}, xy_plane()).value(), Face::try_new({other}, xy_plane()).value()};
  const auto checked = [&](std::size_t f, EdgePolylines* shared) {
    std::vector<WireIssue> issues;
    const auto digest = meshing::face_content_digest(faces[f]);
    if (shared) {
      check_face_wires(0, faces[f], digest, issues, kH, kI, *shared);
    } else {
      check_face_wires(0, faces[f], digest, issues, kH, kI);
    }
    return issues;
  };
  std::array<std::vector<WireIssue>, 2> alone;
  for (std::size_t f = 0; f < 2; ++f) {
    meshing::forget_face_meshes();
    alone[f] = checked(f, nullptr);
    SCOPED_TRACE(::testing::Message() << "face " << f << " alone");
    ASSERT_EQ(alone[f].size(), 1u);
    ASSERT_TRUE(alone[f][0].gap.has_value());
    EXPECT_NEAR(*alone[f][0].gap, 1e-3, 1e-9);
    EXPECT_LT(core::distance(alone[f][0].location, a.point()), 1e-12);
  }
  for (const std::size_t first : {0u, 1u}) {
    SCOPED_TRACE(::testing::Message() << "face " << first << " first");
    meshing::forget_face_meshes();
    EdgePolylines shared;
    const auto before = checked(first, &shared);
    const auto after = checked(1 - first, &shared);
    EXPECT_EQ(before, alone[first]);
    EXPECT_EQ(after, alone[1 - first]);
  }
}

// A quarter of a cone's side (about z, apex (0, 0, 1), base radius 1 at
// z = 0, parameters (s, theta) with s = 1 at the apex) with a hole: the
// wire climbs the generator at theta = pi/2 to the apex and leaves it down
// the one at theta = 0. The apex has no angle of its own; taken as the one
// it was reached at, the generator leaving it ran across the parameter plane
// from (1, pi/2) to (0, 0), through the hole's boundary. The same wherever
// the wire starts and on the face used reversed.
TEST(WireCheck, EdgeLeavingAConesApexRunsDownItsOwnGenerator) {
  constexpr double kQuarter = 0.5 * std::numbers::pi;
  const geometry::Surface cone =
      geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}}};
  // The cone's point at (s, theta) and the parallel arc at s from a0 to a1.
  const auto at = [](double s, double theta) {
    return Point3{(1 - s) * std::cos(theta), (1 - s) * std::sin(theta), s};
  };
  const auto parallel = [&](const Vertex& a, const Vertex& b, double s, double a0, double a1) {
    return Edge::make(a, b, geometry::conic_arc_nurbs({0, 0, s}, {1 - s, 0, 0}, {0, 1 - s, 0}, a0, a1));
  };
  const Vertex b0(at(0, 0)), b1(at(0, kQuarter)), apex(at(1, 0));
  const std::vector<Edge> outer = {parallel(b0, b1, 0, 0, kQuarter), line(b1, apex), line(apex, b0)};
  const double lo = kQuarter / 4, hi = 3 * kQuarter / 4;
  const Vertex h0(at(0.4, lo)), h1(at(0.6, lo)), h2(at(0.6, hi)), h3(at(0.4, hi));
  Wire hole;
  hole.edges = {line(h0, h1), parallel(h1, h2, 0.6, lo, hi), line(h2, h3), parallel(h3, h0, 0.4, hi, lo)};
  for (std::size_t first = 0; first < outer.size(); ++first) {
    Wire w;
    for (std::size_t e = 0; e < outer.size(); ++e) w.edges.push_back(outer[(first + e) % outer.size()]);
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "from edge " << first << (reversed ? ", reversed" : ""));
      Face face = Face::try_new({w, hole}, cone).value();
      face.orientation = !reversed;
      const auto issues = check(face);
      EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : to_string(issues.front()));
    }
  }
}

// A square [0, 1]^2 of z = 0 with a square hole [0.3, 0.7]^2 whose edges are
// where the face's surface meets upright planes: intersection curves with a
// parameter curve on a surface `on` (the face's own or a copy in other
// parameters) shifted by `shift` in its parameters. Where the curve's walk or
// parameter curve gives parameters that do not lift onto the point (a shifted
// parameter curve, a copy of the surface whose parameters run half a unit
// off), the check searches the point and finds the boundary clean, as it
// does for the hole made of lines; taken as given, they would place the
// hole's corners across the square's side u = 1 in the parameter plane.
TEST(WireCheck, ParametersThatDoNotLiftFallBackToTheSearch) {
  const auto flat_net = [](double u0) -> geometry::Surface {
    // (u, v) -> (u - u0, v, 0), a bilinear net.
    const auto h = [&](double x, double y) { return core::Vector4{x - u0, y, 0, 1}; };
    return geometry::bspline_surface_new(std::pair{geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
                                         std::vector<std::vector<core::Vector4>>{{h(0, 0), h(0, 1)}, {h(1, 0), h(1, 1)}})
        .value();
  };
  const auto plane = [](double u0) -> geometry::Surface {
    return geometry::Plane{{-u0, 0, 0}, {1 - u0, 0, 0}, {-u0, 1, 0}};
  };
  const Vertex a({0, 0, 0}), b({1, 0, 0}), c({1, 1, 0}), d({0, 1, 0});
  const Vertex h0({0.3, 0.3, 0}), h1({0.7, 0.3, 0}), h2({0.7, 0.7, 0}), h3({0.3, 0.7, 0});
  const std::vector<std::pair<Vertex, Vertex>> hole_sides = {{h0, h3}, {h3, h2}, {h2, h1}, {h1, h0}};
  // The hole's side from p to q where `on` meets the upright plane through
  // them, its parameter curve on `on` (where the point (x, y) has
  // parameters (x + u0, y)) moved by `shift`.
  const auto meeting = [](const Vertex& p, const Vertex& q, const geometry::Surface& on, double u0, double shift) {
    const Point3 pp = p.point(), qq = q.point();
    const geometry::Surface upright = geometry::Plane{pp, qq, {pp.x, pp.y, 1}};
    const geometry::ParameterCurve boundary{
        geometry::Line2D{{pp.x + u0 + shift, pp.y}, {qq.x + u0 + shift, qq.y}}, geometry::Box<geometry::Surface>(on)};
    return Edge::make(p, q,
                      geometry::IntersectionCurve{geometry::Box<geometry::Surface>(on),
                                                  geometry::Box<geometry::Surface>(upright),
                                                  geometry::Box<geometry::Curve>(geometry::Line{pp, qq}), boundary,
                                                  std::nullopt});
  };
  const auto face_with = [&](const geometry::Surface& surface, const std::vector<Edge>& hole_edges) {
    Wire outer, hole;
    for (auto [p, q] : {std::pair{a, b}, {b, c}, {c, d}, {d, a}}) outer.edges.push_back(line(p, q));
    for (const Edge& e : hole_edges) hole.edges.push_back(e);
    return Face::try_new({outer, hole}, surface).value();
  };
  struct Case {
    std::string name;
    geometry::Surface face_surface;
    geometry::Surface curve_surface;
    double u0;     // where the curve's surface starts its parameters
    double shift;  // the parameter curve's shift
  };
  const std::vector<Case> cases = {
      {"net, parameter curve that lifts", flat_net(0), flat_net(0), 0.0, 0.0},
      {"net, parameter curve shifted", flat_net(0), flat_net(0), 0.0, 0.5},
      {"net, curve on a copy in other parameters", flat_net(0), flat_net(0.5), 0.5, 0.0},
      {"plane, curve on the face's plane", plane(0), plane(0), 0.0, 0.0},
      {"plane, curve on a copy in other parameters", plane(0), plane(0.5), 0.5, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Edge> lines, meetings;
    for (const auto& [p, q] : hole_sides) {
      lines.push_back(line(p, q));
      meetings.push_back(meeting(p, q, k.curve_surface, k.u0, k.shift));
    }
    const auto searched = check(face_with(k.face_surface, lines));
    EXPECT_TRUE(searched.empty()) << to_string(searched.front());
    const auto issues = check(face_with(k.face_surface, meetings));
    EXPECT_EQ(issues, searched) << (issues.empty() ? "" : to_string(issues.front()));
  }
}

// The half ball x <= 0 of the unit ball, bounded by the great circle in the
// plane x = 0 as two intersection edges (the ball meets the plane) over both
// poles, with a round hole about a point beside the north pole. The walk of
// each edge locates a point on the pole, with parameters on the pole line
// whose angle is the walk's own, and the points past it with the polar angle
// running on beyond the parameter range (on the sphere they are the same
// points). Taken as given, they placed the edge up to the pole and on past
// it, and the step to the edge's end ran across the parameter plane through
// the hole's boundary: a crossing in the parameter plane was reported. The
// edge is placed again by searches alone and no issue is reported, whichever
// edge the wire starts with and on the face used reversed. The pole points
// themselves are placed by the searches (on the pole line), so the boundary
// is judged in the parameter plane too: every placed point lies within the
// polar range and on its space point, both poles are met, and each wire runs
// on without a jump and closes.
TEST(WireCheck, WalkedPointOnAPoleLineIsPlacedBySearches) {
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};
  const geometry::Surface upright = geometry::Plane{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Half the great circle from a through the end of x to b.
  const auto meeting = [&](const Vertex& a, const Vertex& b, core::Vector3 x) {
    const geometry::Curve arc =
        geometry::conic_arc_nurbs({0, 0, 0}, core::to_vector(a.point()), x, 0, std::numbers::pi);
    return Edge::make(a, b,
                      geometry::IntersectionCurve{geometry::Box<geometry::Surface>(ball),
                                                  geometry::Box<geometry::Surface>(upright),
                                                  geometry::Box<geometry::Curve>(arc), std::nullopt, std::nullopt});
  };
  const Vertex a({0, -1, 0}), b({0, 1, 0});
  const Edge over = meeting(a, b, {0, 0, 1});
  const Edge under = meeting(b, a, {0, 0, -1});
  // The circle 0.3 about the point 0.5 from the north pole in the plane y = 0.
  constexpr double kFromPole = 0.5;
  constexpr double kRadius = 0.3;
  const core::Vector3 c{-std::sin(kFromPole), 0, std::cos(kFromPole)};
  const core::Vector3 e1{0, 1, 0};
  const core::Vector3 e2 = core::cross(c, e1);
  const Point3 centre = core::to_point(c * std::cos(kRadius));
  const double r = std::sin(kRadius);
  const Vertex h0(centre + e1 * r), h1(centre - e1 * r);
  Wire hole;
  hole.edges = {Edge::make(h0, h1, geometry::conic_arc_nurbs(centre, e1 * r, e2 * r, 0, std::numbers::pi)),
                Edge::make(h1, h0, geometry::conic_arc_nurbs(centre, e1 * r, e2 * r, std::numbers::pi,
                                                             2 * std::numbers::pi))};
  for (const bool over_first : {true, false}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (over_first ? "from the edge over" : "from the edge under")
                                        << (reversed ? ", reversed" : ""));
      Wire outer;
      outer.edges = {over_first ? over : under, over_first ? under : over};
      Face face = Face::try_new({outer, hole}, ball).value();
      face.orientation = !reversed;
      const auto issues = check(face);
      EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : to_string(issues.front()));
      const auto placed = parameter_plane_placement(face, kH, kI);
      ASSERT_TRUE(placed) << "the parameter plane's pass was given up";
      std::array<bool, 2> poles_met{false, false};
      for (std::size_t k = 0; k < placed->size(); ++k) {
        const PlacedBoundarySegment& s = (*placed)[k];
        SCOPED_TRACE(::testing::Message() << "wire " << s.wire << " edge " << s.edge << " segment " << k);
        for (const auto& [uv, p] : {std::pair{s.uv_start, s.start}, std::pair{s.uv_end, s.end}}) {
          EXPECT_GE(uv.x, -1e-9);
          EXPECT_LE(uv.x, std::numbers::pi + 1e-9);
          EXPECT_LT(core::distance(geometry::surface_subs(ball, uv.x, uv.y), p), 10 * kH);
          if (std::abs(uv.x) <= 1e-9) poles_met[0] = true;
          if (std::abs(uv.x - std::numbers::pi) <= 1e-9) poles_met[1] = true;
        }
        const bool last_of_wire = k + 1 == placed->size() || (*placed)[k + 1].wire != s.wire;
        if (!last_of_wire) {
          EXPECT_LT(core::distance(s.uv_end, (*placed)[k + 1].uv_start), 1e-9);
        } else {
          const auto first = std::find_if(placed->begin(), placed->end(),
                                          [&](const PlacedBoundarySegment& t) { return t.wire == s.wire; });
          EXPECT_LT(core::distance(s.uv_end, first->uv_start), 1e-6);
        }
      }
      EXPECT_TRUE(poles_met[0] && poles_met[1]);
    }
  }
}

// Patches of balls and tori bounded by their own meridians and parallels,
// placed in the parameter plane with the hinted point's parameters in
// closed form on a ball and a ring torus (the search's on a spindle torus,
// which has none). A large ball's patch along the seam half-plane, where the
// closed form's azimuth (an arc cosine there) lies up to 2e-8 of the radius
// off its point, some 15 H, has those points searched instead. Every patch
// is clean, every placed point lies on its space point within 10 H (the
// bound of a searched one), its steps are short (no seam crossed within
// one) and each wire runs on and closes.
TEST(WireCheck, BallAndTorusPatchesArePlacedOnTheirPoints) {
  constexpr double kQuarter = 0.5 * std::numbers::pi;
  // The patch [t0, t1] x [a0, a1] of the ball about the origin (t the angle
  // from the north pole, a the azimuth).
  const auto ball_patch = [](double r, double t0, double t1, double a0, double a1) {
    const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
    const auto at = [&](double t, double a) {
      return Point3{r * std::sin(t) * std::cos(a), r * std::sin(t) * std::sin(a), r * std::cos(t)};
    };
    const Vertex c00(at(t0, a0)), c01(at(t0, a1)), c11(at(t1, a1)), c10(at(t1, a0));
    const auto parallel = [&](const Vertex& p, const Vertex& q, double t, double from, double to) {
      const double rho = r * std::sin(t);
      return Edge::make(p, q, geometry::conic_arc_nurbs({0, 0, r * std::cos(t)}, {rho, 0, 0}, {0, rho, 0}, from, to));
    };
    const auto meridian = [&](const Vertex& p, const Vertex& q, double a, double from, double to) {
      const core::Vector3 pole{0, 0, r}, out{r * std::cos(a), r * std::sin(a), 0};
      return Edge::make(p, q, geometry::conic_arc_nurbs({0, 0, 0}, pole, out, from, to));
    };
    Wire w;
    w.edges = {parallel(c00, c01, t0, a0, a1), meridian(c01, c11, a1, t0, t1), parallel(c11, c10, t1, a1, a0),
               meridian(c10, c00, a0, t1, t0)};
    return Face::try_new({w}, ball).value();
  };
  // The patch [u0, u1] x [v0, v1] of the torus about z (u about the axis,
  // v about the tube).
  const auto patch = [](double big, double small, double u0, double u1, double v0, double v1) {
    const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}};
    const auto at = [&](double u, double v) {
      const double rho = big + small * std::cos(v);
      return Point3{rho * std::cos(u), rho * std::sin(u), small * std::sin(v)};
    };
    const Vertex c00(at(u0, v0)), c10(at(u1, v0)), c11(at(u1, v1)), c01(at(u0, v1));
    const auto parallel = [&](const Vertex& a, const Vertex& b, double v, double from, double to) {
      const double rho = big + small * std::cos(v);
      return Edge::make(a, b, geometry::conic_arc_nurbs({0, 0, small * std::sin(v)}, {rho, 0, 0}, {0, rho, 0}, from, to));
    };
    const auto meridian = [&](const Vertex& a, const Vertex& b, double u, double from, double to) {
      const core::Vector3 d{std::cos(u), std::sin(u), 0};
      return Edge::make(a, b, geometry::conic_arc_nurbs(core::to_point(d * big), d * small, {0, 0, small}, from, to));
    };
    Wire w;
    w.edges = {parallel(c00, c10, v0, u0, u1), meridian(c10, c11, u1, v0, v1), parallel(c11, c01, v1, u1, u0),
               meridian(c01, c00, u0, v1, v0)};
    return Face::try_new({w}, torus).value();
  };
  struct Case {
    const char* name;
    Face face;
  };
  const Case cases[] = {
      {"ball patch across the seam", ball_patch(1.0, 0.5, 1.2, -0.5 * kQuarter, 0.5 * kQuarter)},
      {"large ball patch along the seam half-plane", ball_patch(1e4, 0.5, 2.5, 0.0, kQuarter)},
      {"ring patch across both seams", patch(3.0, 1.0, -0.5 * kQuarter, 0.5 * kQuarter, -0.5 * kQuarter, 0.5 * kQuarter)},
      {"ring patch on the inner side", patch(3.0, 1.0, 1.0, 2.0, 2.0, 4.0)},
      {"spindle patch", patch(1.0, 1.5, 0.2, 0.8, 0.2, 0.8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_placed_on_its_points(c.face, 0.25, 1e-6);
  }
}

// A face on a rational net bounded by parameter lines drawn on that very
// net: the check places their points at the lines' own parameters (no
// search, so no residue of one). Drawn on a mirrored net over the same
// points (u running the other way), the lines' parameters are not the
// face's: its points are searched on the face's net.
TEST(WireCheck, ParameterLinesOnTheFaceNetArePlacedAtTheirParameters) {
  // x = 2u + 2u^2 (from 0 to 4), y = 4v: u runs unevenly along x.
  const auto quadratic = [](bool mirrored) {
    const double x0 = mirrored ? 4.0 : 0.0, x2 = mirrored ? 0.0 : 4.0;
    return geometry::Surface{geometry::bspline_surface_to_nurbs(
        geometry::bspline_surface_new(
            std::pair{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
            std::vector<std::vector<Point3>>{{{x0, 0, 0}, {x0, 4, 0}}, {{1, 0, 0}, {1, 4, 0}}, {{x2, 0, 0}, {x2, 4, 0}}})
            .value())};
  };
  const geometry::Surface net = quadratic(false);
  const geometry::Surface mirrored = quadratic(true);
  struct Case {
    const char* name;
    const geometry::Surface* drawn_on;
    double u0, u1;  // the lines' u on the net they are drawn on
    bool exact;
  };
  const Case cases[] = {{"own net", &net, 0.6, 0.9, true}, {"mirrored net", &mirrored, 0.1, 0.4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<core::Point2, 4> corners{{{c.u0, 0.25}, {c.u1, 0.25}, {c.u1, 0.75}, {c.u0, 0.75}}};
    std::vector<Vertex> vs;
    for (const core::Point2& uv : corners) vs.emplace_back(geometry::surface_subs(*c.drawn_on, uv.x, uv.y));
    Wire w;
    for (std::size_t k = 0; k < 4; ++k) {
      w.edges.push_back(Edge::make(vs[k], vs[(k + 1) % 4],
                                   geometry::ParameterCurve{geometry::Line2D{corners[k], corners[(k + 1) % 4]},
                                                            geometry::Box<geometry::Surface>(*c.drawn_on)}));
    }
    const auto placed = parameter_plane_placement(Face::try_new({w}, net).value(), kH, kI);
    ASSERT_TRUE(placed.has_value());
    ASSERT_FALSE(placed->empty());
    for (const PlacedBoundarySegment& s : *placed) {
      // The face's u of a point of the mirrored net's line.
      const auto face_u = [](double drawn) { return 1.0 - drawn; };
      const core::Point2 start = corners[s.edge], end = corners[(s.edge + 1) % 4];
      const bool along_u = start.y == end.y;
      if (c.exact) {
        // Every point of the line lies on its fixed parameter, exactly.
        if (along_u) {
          EXPECT_EQ(s.uv_start.y, start.y);
          EXPECT_EQ(s.uv_end.y, start.y);
        } else {
          EXPECT_EQ(s.uv_start.x, start.x);
          EXPECT_EQ(s.uv_end.x, start.x);
        }
      } else if (along_u) {
        EXPECT_NEAR(s.uv_start.y, start.y, 1e-9);
      } else {
        EXPECT_NEAR(s.uv_start.x, face_u(start.x), 1e-9);
      }
    }
  }
}

TEST(WireCheck, IssueTextsNameTwoWires) {
  WireIssue issue;
  issue.face = 2;
  issue.wire_a = 0;
  issue.wire_b = 1;
  issue.edge_a = 3;
  issue.edge_b = 4;
  issue.location = {1.23456, -0.0004, 1e3};
  EXPECT_EQ(to_string(issue),
            "face 2: boundary wires 0 and 1 crosses itself near (1.235, -0.000, 1000.000) (in 3D, wire 0 edge 3 / wire 1 "
            "edge 4)");
}

// Wires that start at a pole (a ball's, a cone's apex): the first search
// there answers with an angle of its own and the last edge comes back at
// its own, so the wire closes along the pole line, not at one point. The
// four quarter lunes of a ball (meridian down, meridian up), a cone's
// quarter from its apex and two quarter lunes of a spindle torus between
// its apexes, each either way round: every one is placed (the
// pass is not given up), clean, and runs on without a jump in the
// parameter plane, pole lines included, back to its first point.
TEST(WireCheck, WiresFromAPoleCloseAlongThePoleLine) {
  constexpr double kQuarter = 0.5 * std::numbers::pi;
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};
  const Vertex north({0, 0, 1}), south({0, 0, -1});
  const auto meridian = [&](const Vertex& p, const Vertex& q, double a, double from, double to) {
    return Edge::make(p, q, geometry::conic_arc_nurbs({0, 0, 0}, {0, 0, 1}, {std::cos(a), std::sin(a), 0}, from, to));
  };
  const geometry::Surface cone =
      geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}}};
  const Vertex b0({1, 0, 0}), b1({0, 1, 0}), apex({0, 0, 1});
  struct Case {
    std::string name;
    Face face;
  };
  std::vector<Case> cases;
  for (int k = 0; k < 4; ++k) {
    Wire w;
    w.edges = {meridian(north, south, k * kQuarter, 0, std::numbers::pi),
               meridian(south, north, (k + 1) * kQuarter, std::numbers::pi, 0)};
    cases.push_back({"lune " + std::to_string(k), Face::try_new({w}, ball).value()});
  }
  Wire sector;
  sector.edges = {line(apex, b0),
                  Edge::make(b0, b1, geometry::conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, kQuarter)),
                  line(b1, apex)};
  cases.push_back({"cone sector", Face::try_new({sector}, cone).value()});
  // The outer part of a spindle torus (tube 1.5 about a circle 1), whose
  // tube circles meet the axis at its two apexes, at the tube angles +-t.
  const geometry::Surface spindle = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 1.0, 1.5}};
  const double t = std::acos(-1.0 / 1.5);
  const Vertex top({0, 0, 1.5 * std::sin(t)}), bottom({0, 0, -1.5 * std::sin(t)});
  const auto tube = [&](const Vertex& p, const Vertex& q, double u, double from, double to) {
    const core::Vector3 d{std::cos(u), std::sin(u), 0};
    return Edge::make(p, q, geometry::conic_arc_nurbs(core::to_point(d), d * 1.5, {0, 0, 1.5}, from, to));
  };
  for (int k = 0; k < 4; k += 2) {
    Wire w;
    w.edges = {tube(top, bottom, k * kQuarter, t, -t), tube(bottom, top, (k + 1) * kQuarter, -t, t)};
    cases.push_back({"spindle lune " + std::to_string(k), Face::try_new({w}, spindle).value()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_placed_on_its_points(c.face, std::nullopt, 1e-9);
  }
}

// A face of the unit ball bounded by the meridian from the north pole down
// the half-plane y 0 to the south pole, the meridian up the half-plane x 0
// to the equator, and back to the pole along the ball's circle through a
// point at azimuth -0.2, 0.6 from the pole: that circle crosses the first
// meridian, where their polylines in space pass each other more than H
// apart, so only the parameter plane shows it. Whichever vertex the wire
// starts at (a pole or the equator) and either way round, the crossing is
// reported in UV; from a pole the pass was given up and the face was clean.
TEST(WireCheck, CrossingOfAWireThroughAPoleIsFoundInTheParameterPlane) {
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};
  const auto at = [](double polar, double azimuth) {
    return Point3{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
  };
  const Vertex n(at(0, 0)), s(at(std::numbers::pi, 0)), e(at(0.5 * std::numbers::pi, 0.5 * std::numbers::pi));
  const auto meridian = [&](const Vertex& p, const Vertex& q, double a, double from, double to) {
    return Edge::make(p, q, geometry::conic_arc_nurbs({0, 0, 0}, {0, 0, 1}, {std::cos(a), std::sin(a), 0}, from, to));
  };
  // The circle through e, q and n: the ball's section by their plane, its
  // second axis turned so that it reaches q first.
  const Point3 q = at(0.6, -0.2);
  core::Vector3 normal = core::normalize(core::cross(q - e.point(), n.point() - e.point()));
  const double d = core::dot(normal, core::to_vector(e.point()));
  const Point3 centre = core::to_point(normal * d);
  const double r = std::sqrt(1.0 - d * d);
  const core::Vector3 x = (e.point() - centre) * (1.0 / r);
  const auto angle = [&](const Point3& p) {
    const double t = std::atan2(core::dot(p - centre, core::cross(normal, x)), core::dot(p - centre, x));
    return t < 0.0 ? t + 2.0 * std::numbers::pi : t;
  };
  if (angle(q) > angle(n.point())) normal = normal * -1.0;
  const std::vector<Edge> edges = {
      meridian(n, s, 0.0, 0, std::numbers::pi),
      meridian(s, e, 0.5 * std::numbers::pi, std::numbers::pi, 0.5 * std::numbers::pi),
      Edge::make(e, n, geometry::conic_arc_nurbs(centre, x * r, core::cross(normal, x) * r, 0, angle(n.point())))};
  for (std::size_t first = 0; first < edges.size(); ++first) {
    Wire w;
    for (std::size_t k = 0; k < edges.size(); ++k) w.edges.push_back(edges[(first + k) % edges.size()]);
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "from edge " << first << (reversed ? ", reversed" : ""));
      Face face = Face::try_new({w}, ball).value();
      face.orientation = !reversed;
      const auto issues = check(face);
      ASSERT_EQ(issues.size(), 1u);
      EXPECT_TRUE(issues[0].in_uv);
      // The crossing lies on one of the two polylines there, by the first
      // meridian (the half-plane y 0) to within the circle's chords.
      EXPECT_NEAR(issues[0].location.y, 0.0, 0.01);
      EXPECT_GT(issues[0].location.x, 0.0);
    }
  }
}

}  // namespace
}  // namespace lv::adapter
