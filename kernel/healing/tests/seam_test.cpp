// The seam builders of the closed-face pass: the imprint of a seam line on
// the boundary edges it crosses, the seam edges and the loops traced
// through them, and the division of a seam edge.

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/healing/seam_imprint.hpp"
#include "kernel/healing/seam_loops.hpp"
#include "kernel/healing/tests/healing_shells.hpp"

namespace lv::healing {
namespace {

using namespace lv::healing::testing;
using Loops = std::vector<Loop>;

EdgePolylines straight_polylines(const CompressedShell& s) {
  EdgePolylines out;
  for (const CompressedEdge& e : s.edges) out.push_back({s.vertices[e.vertices[0]], s.vertices[e.vertices[1]]});
  return out;
}

CompressedEdge line(const CompressedShell& s, std::uint64_t a, std::uint64_t b) {
  return CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}};
}

// The square [0, 4]² in z = 0 with vertices a = 4 at (0, 2) and c = 5 at
// (4, 2) on its sides, and the hole [1.5, 2.5] x [1, 3] run clockwise; the
// hole's left edge (7) is stored upwards and so used backwards. Face 1, a
// neighbour, uses edge 7 forwards and edge 9 backwards.
CompressedShell square_with_hole() {
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 2, 0}, {4, 2, 0},
                {1.5, 1, 0}, {2.5, 1, 0}, {2.5, 3, 0}, {1.5, 3, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 5}, {5, 2}, {2, 3}, {3, 4}, {4, 0},   // outer 0..5
           {9, 8}, {6, 9}, {8, 7}, {7, 6}}) {               // hole 6..9: top, left (up), right, bottom
    s.edges.push_back(line(s, a, b));
  }
  const Loop outer = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
  const Loop hole = {{6, false}, {7, false}, {9, false}, {8, false}};
  s.faces.push_back(CompressedFace{{outer, hole}, true, z_plane(0, true)});
  s.faces.push_back(CompressedFace{{{{7, true}, {9, true}}}, false, z_plane(0, true)});
  return s;
}

TEST(ImprintSeamLine, CrossedEdgesSplitAndEveryUseRewritten) {
  CompressedShell s = square_with_hole();
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  // The neighbour's edges are projected before the imprint as well.
  ASSERT_TRUE(face_loop_polylines(1, s.faces[1].boundaries, s.faces[1], {s.edges, polylines, cache, 0.001}));
  ASSERT_TRUE(cache.by_use.contains(UvPolylineKey{1, 7}));
  imprint_seam_line(4, 5, 0, s, polylines, cache, 0.001);
  // The seam y = 2 crosses the hole's left and right edges in the middle.
  ASSERT_EQ(s.vertices.size(), 12u);
  ASSERT_EQ(s.edges.size(), 12u);
  EXPECT_EQ(polylines.size(), 12u);
  // The split edges' projections are forgotten in every face; the others
  // are kept, and the faces' loops from the kept cache are those projected
  // afresh (a stale projection of a split edge would run past its new end).
  for (const std::uint64_t f : {0u, 1u}) {
    EXPECT_FALSE(cache.by_use.contains(UvPolylineKey{f, 7}));
    EXPECT_FALSE(cache.by_use.contains(UvPolylineKey{f, 8}));
  }
  EXPECT_TRUE(cache.by_use.contains(UvPolylineKey{0, 0}));
  for (const std::uint64_t f : {0u, 1u}) {
    UvPolylineCache fresh;
    const auto kept = face_loop_polylines(f, s.faces[f].boundaries, s.faces[f], {s.edges, polylines, cache, 0.001});
    const auto anew = face_loop_polylines(f, s.faces[f].boundaries, s.faces[f], {s.edges, polylines, fresh, 0.001});
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(anew.has_value());
    EXPECT_EQ(*kept, *anew);
  }
  // Edge 7 (left, stored upwards from 6 to 9) is met first: vertex 10 at
  // (1.5, 2); edge 8 (right, downwards from 8 to 7) next: vertex 11.
  EXPECT_NEAR(s.vertices[10].x, 1.5, 1e-12);
  EXPECT_NEAR(s.vertices[10].y, 2.0, 1e-9);
  EXPECT_NEAR(s.vertices[11].x, 2.5, 1e-12);
  EXPECT_EQ(s.edges[7].vertices, (std::array<std::uint64_t, 2>{6, 10}));
  EXPECT_EQ(s.edges[10].vertices, (std::array<std::uint64_t, 2>{10, 9}));
  EXPECT_EQ(s.edges[8].vertices, (std::array<std::uint64_t, 2>{8, 11}));
  EXPECT_EQ(s.edges[11].vertices, (std::array<std::uint64_t, 2>{11, 7}));
  // Reversed uses: the new edges backwards, then the edge; forward uses
  // the edge, then the new edges, in the neighbour too.
  EXPECT_EQ(s.faces[0].boundaries[1], (Loop{{6, false}, {10, false}, {7, false}, {9, false}, {11, false}, {8, false}}));
  EXPECT_EQ(s.faces[1].boundaries[0], (Loop{{7, true}, {10, true}, {9, true}}));
  EXPECT_EQ(s.faces[0].boundaries[0].size(), 6u);

  // The seam points: a, the two crossings and c make two seam edges; the
  // hole and the seams trace into one loop.
  const Loops given = {s.faces[0].boundaries[1]};
  const auto loops = seam_face_loops(0, given, 4, 5, s, polylines, cache, 0.001);
  ASSERT_TRUE(loops.has_value());
  ASSERT_EQ(s.edges.size(), 14u);
  EXPECT_EQ(s.edges[12].vertices, (std::array<std::uint64_t, 2>{4, 10}));
  EXPECT_EQ(s.edges[13].vertices, (std::array<std::uint64_t, 2>{11, 5}));
  EXPECT_EQ(polylines.size(), 14u);
  ASSERT_EQ(loops->size(), 1u);
  const Loop& l = (*loops)[0];
  EXPECT_EQ(l.size(), 10u);
  EXPECT_EQ(std::count(l.begin(), l.end(), CompressedEdgeIndex{12, true}), 1);
  EXPECT_EQ(std::count(l.begin(), l.end(), CompressedEdgeIndex{12, false}), 1);
  EXPECT_EQ(std::count(l.begin(), l.end(), CompressedEdgeIndex{13, true}), 1);
  EXPECT_EQ(std::count(l.begin(), l.end(), CompressedEdgeIndex{13, false}), 1);
  // It starts at the smallest vertex on it, 4, along the seam edge there.
  EXPECT_EQ(start_vertex(s.edges, l.front()), 4u);
  for (std::size_t k = 0; k < l.size(); ++k) {
    EXPECT_EQ(end_vertex(s.edges, l[k]), start_vertex(s.edges, l[(k + 1) % l.size()]));
  }
}

// The square [0, 4]² in z = 0 with the seam from a = 4 at (0, 2) to c = 5 at
// (4, 2), and a round hole of radius 1 about (2, 2) whose two edges (from
// the top to the bottom and back, stored counter-clockwise) are where the
// plane meets a cylinder, led by circles of radius 1.02 off both: the plane
// is the first surface of the edges' curves or the second.
CompressedShell square_with_round_hole(bool plane_first) {
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 2, 0}, {4, 2, 0}, {2, 3, 0}, {2, 1, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 5}, {5, 2}, {2, 3}, {3, 4}, {4, 0}}) {
    s.edges.push_back(line(s, a, b));
  }
  const geometry::Surface plane = z_plane(0, true);
  const geometry::Surface cylinder = z_revolution({2, 2, 0}, 1.0, -1.0, 1.0, 1.0);
  const auto half = [&](double a0, double a1) {
    core::Matrix4 m = core::Matrix4::from_scale(1.02);
    m.w = {2, 2, 0, 1};
    geometry::Curve leader = geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(a0, a1)}, m);
    const geometry::Surface& first = plane_first ? plane : cylinder;
    const geometry::Surface& second = plane_first ? cylinder : plane;
    return geometry::Curve{geometry::IntersectionCurve{geometry::Box<geometry::Surface>(first),
                                                       geometry::Box<geometry::Surface>(second),
                                                       geometry::Box<geometry::Curve>(std::move(leader)),
                                                       std::nullopt, std::nullopt}};
  };
  constexpr double kHalfPi = 1.5707963267948966;
  s.edges.push_back(CompressedEdge{{6, 7}, half(kHalfPi, 3.0 * kHalfPi)});        // 6: left
  s.edges.push_back(CompressedEdge{{7, 6}, half(3.0 * kHalfPi, 5.0 * kHalfPi)});  // 7: right
  const Loop outer = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
  const Loop hole = {{7, false}, {6, false}};
  s.faces.push_back(CompressedFace{{outer, hole}, true, plane});
  return s;
}

// Each half of the hole along its arc, its ends included.
EdgePolylines arc_polylines(const CompressedShell& s) {
  EdgePolylines out = straight_polylines(s);
  for (const std::uint64_t e : {6u, 7u}) {
    out[e].clear();
    for (int k = 0; k <= 16; ++k) out[e].push_back(geometry::curve_subs(s.edges[e].curve, k / 16.0));
  }
  return out;
}

TEST(ImprintSeamLine, CrossingsOfEdgesWhereTheFacesSurfaceMeetsAnother) {
  for (const bool plane_first : {true, false}) {
    SCOPED_TRACE(plane_first ? "plane first" : "plane second");
    CompressedShell s = square_with_round_hole(plane_first);
    EdgePolylines polylines = arc_polylines(s);
    UvPolylineCache cache;
    imprint_seam_line(4, 5, 0, s, polylines, cache, 0.001);
    // The seam y = 2 crosses the right half at (3, 2) and the left at (1, 2).
    ASSERT_EQ(s.vertices.size(), 10u);
    ASSERT_EQ(s.edges.size(), 10u);
    EXPECT_NEAR(core::distance(s.vertices[8], {3, 2, 0}), 0.0, 1e-9);
    EXPECT_NEAR(core::distance(s.vertices[9], {1, 2, 0}), 0.0, 1e-9);
    EXPECT_EQ(s.faces[0].boundaries[1], (Loop{{8, false}, {7, false}, {9, false}, {6, false}}));
  }
}

TEST(ImprintSeamLine, CrossingOfAnEdgeThatEndsOnTheSeamLine) {
  // The square [0, 4]^2 with a = 4 at (0, 2) and c = 5 at (4, 2), and a hole
  // of two edges: a spline from (3, 2.3) dipping below y = 2 and back up to
  // end on the seam's line at (1.5, 2), and the line back. The spline's end
  // on the line is a vertex already; its crossing near the start is not.
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 2, 0}, {4, 2, 0}, {1.5, 2, 0}, {3, 2.3, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 5}, {5, 2}, {2, 3}, {3, 4}, {4, 0}}) {
    s.edges.push_back(line(s, a, b));
  }
  s.edges.push_back(CompressedEdge{
      {7, 6},
      geometry::BsplineCurve<core::Point3>{geometry::bezier_knot_vector(2), {{3, 2.3, 0}, {2.5, 1.0, 0}, {1.5, 2, 0}}}});
  s.edges.push_back(line(s, 6, 7));
  const Loop outer = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
  s.faces.push_back(CompressedFace{{outer, {{6, true}, {7, true}}}, true, z_plane(0, true)});
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  imprint_seam_line(4, 5, 0, s, polylines, cache, 0.001);
  ASSERT_EQ(s.vertices.size(), 9u);
  EXPECT_NEAR(s.vertices[8].y, 2.0, 1e-9);
  EXPECT_GT(s.vertices[8].x, 2.5);
  EXPECT_LT(s.vertices[8].x, 3.0);
  EXPECT_EQ(s.edges[6].vertices, (std::array<std::uint64_t, 2>{7, 8}));
  EXPECT_EQ(s.edges[8].vertices, (std::array<std::uint64_t, 2>{8, 6}));
  EXPECT_EQ(s.faces[0].boundaries[1], (Loop{{6, true}, {8, true}, {7, true}}));
}

// A cylinder of radius 0.6 and length 3 as another system's file places it:
// a surface of revolution in world coordinates about a horizontal axis, its
// profile (the line along its seam at angle 0, profile parameter 0 to 1)
// off the axis in a skew direction, so that the radial directions of points
// on the seam have three non-zero components. Its face is bounded as such
// files bound it: the end circles (split where the seam imprint is to start,
// at angle 1.8 on the bottom, and end, at 1.2 on the top), the seam line
// used both ways, and a hole
// between angles 1 and 2, heights 0.9 and 2.1: two arcs about the axis and
// two lines along it.
struct SeamCylinder {
  CompressedShell shell;
  geometry::Surface surface;
  // The bottom end's centre, the axis, and the direction of angle 0.
  core::Point3 o;
  core::Vector3 axis;
  core::Vector3 n;
  // The point at the angle and height (along the axis from the bottom end).
  [[nodiscard]] core::Point3 at(double angle, double h) const {
    return o + axis * h + core::rotation(axis, angle) * (n * 0.6);
  }
};

SeamCylinder seam_cylinder(double axis_angle, double z, bool orientation) {
  SeamCylinder c;
  c.axis = {std::cos(axis_angle), std::sin(axis_angle), 0.0};
  c.o = {3.0 * c.axis.x, 3.0 * c.axis.y, z};
  const core::Vector3 skew = core::cross(c.axis, core::Vector3{0.3, -0.5, 1.0});
  c.n = skew / core::magnitude(skew);
  const core::Point3 p0 = c.o + c.n * 0.6;
  const core::Point3 p1 = p0 + c.axis * 3.0;
  c.surface = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{p0, p1}, geometry::Revolution{c.o, c.axis}}, core::Matrix4::identity(),
      orientation};
  // 0 p0, 1 p1, 2 a (bottom, 1.8), 3 c (top, 1.2), 4..7 the hole's corners.
  c.shell.vertices = {p0, p1, c.at(1.8, 0.0), c.at(1.2, 3.0), c.at(1.0, 0.9), c.at(2.0, 0.9), c.at(2.0, 2.1),
                      c.at(1.0, 2.1)};
  const auto arc = [&](double a0, double a1, double h) {
    core::Matrix4 m = core::Matrix4::from_matrix3(core::Matrix3{c.n * 0.6, core::cross(c.axis, c.n) * 0.6, c.axis});
    const core::Point3 centre = c.o + c.axis * h;
    m.w = {centre.x, centre.y, centre.z, 1.0};
    return geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(a0, a1)}, m);
  };
  const auto line_between = [&](std::uint64_t a, std::uint64_t b) {
    return geometry::Curve{geometry::Line{c.shell.vertices[a], c.shell.vertices[b]}};
  };
  constexpr double kTurn = 2.0 * kPi;
  c.shell.edges = {
      {{0, 2}, arc(0.0, 1.8, 0.0)},    // 0: bottom, p0 to a
      {{2, 0}, arc(1.8, kTurn, 0.0)},  // 1: bottom, a to p0
      {{0, 1}, line_between(0, 1)},    // 2: the seam line
      {{1, 3}, arc(0.0, 1.2, 3.0)},    // 3: top, p1 to c
      {{3, 1}, arc(1.2, kTurn, 3.0)},  // 4: top, c to p1
      {{4, 5}, arc(1.0, 2.0, 0.9)},    // 5: the hole's lower arc
      {{5, 6}, line_between(5, 6)},    // 6: its line at angle 2
      {{7, 6}, arc(1.0, 2.0, 2.1)},    // 7: its upper arc
      {{4, 7}, line_between(4, 7)},    // 8: its line at angle 1
  };
  const Loop outer = {{0, true}, {1, true}, {2, true}, {4, false}, {3, false}, {2, false}};
  const Loop hole = {{5, true}, {6, true}, {7, false}, {8, false}};
  c.shell.faces.push_back(CompressedFace{{outer, hole}, true, c.surface});
  return c;
}

TEST(ImprintSeamLine, SkewPlacedCylinderKeepsItsSeamLineAndGetsTheImprint) {
  // Placements (the axis's angle in the xy plane, its height); at the first
  // two the seam line's ends, placed on the surface, once came back 1.5e-8
  // off the seam on one side or the other: the line then ran once round the
  // domain and crossed the new seam, whose refinement there, with the seam
  // slanting towards the line, slid along both towards the seam's end and
  // gave up, so that the face kept no imprint at all.
  struct Placement {
    double axis_angle;
    double z;
    bool orientation;
  };
  for (const Placement& p : {Placement{669.5897410942943, 57.300000000000004, false},
                             Placement{547.191616378133, 47.1, true}, Placement{0.7, 2.0, false}}) {
    SCOPED_TRACE(p.axis_angle);
    SeamCylinder c = seam_cylinder(p.axis_angle, p.z, p.orientation);
    EdgePolylines polylines(c.shell.edges.size());
    UvPolylineCache cache;
    // The seam line stays on the seam: its two ends a whole period apart
    // neither way.
    const auto loops = face_loop_polylines(0, c.shell.faces[0].boundaries, c.shell.faces[0],
                                           {c.shell.edges, polylines, cache, 1e-6});
    ASSERT_TRUE(loops.has_value());
    const UvPolyline& seam_line = (*loops)[0][2];
    ASSERT_EQ(seam_line.size(), 2u);
    const core::Vector2 run = seam_line.back() - seam_line.front();
    EXPECT_LT(std::abs(p.orientation ? run.y : run.x), 1e-12);
    EXPECT_NEAR(std::abs(p.orientation ? run.x : run.y), 1.0, 1e-12);

    imprint_seam_line(2, 3, 0, c.shell, polylines, cache, 1e-6);
    // The seam, straight in the domain from (1.8, 0) to (1.2, 3) in angle and
    // height, crosses the hole's two arcs and nothing else.
    ASSERT_EQ(c.shell.vertices.size(), 10u);
    ASSERT_EQ(c.shell.edges.size(), 11u);
    EXPECT_NEAR(core::distance(c.shell.vertices[8], c.at(1.62, 0.9)), 0.0, 1e-9);
    EXPECT_NEAR(core::distance(c.shell.vertices[9], c.at(1.38, 2.1)), 0.0, 1e-9);
    EXPECT_EQ(c.shell.edges[5].vertices, (std::array<std::uint64_t, 2>{4, 8}));
    EXPECT_EQ(c.shell.edges[9].vertices, (std::array<std::uint64_t, 2>{8, 5}));
    EXPECT_EQ(c.shell.edges[7].vertices, (std::array<std::uint64_t, 2>{7, 9}));
    EXPECT_EQ(c.shell.edges[10].vertices, (std::array<std::uint64_t, 2>{9, 6}));
    EXPECT_EQ(c.shell.faces[0].boundaries[1],
              (Loop{{5, true}, {9, true}, {6, true}, {10, false}, {7, false}, {8, false}}));
  }
}

// The square [0, 4]^2 with the seam from a = 4 at (0, 2) to c = 5 at (4, 2),
// and a hole: a cubic from (1, y0) down to (3, y1) that meets the seam with
// the slope `slope` at x = x0 (it turns there, so that its chords cross the
// seam a good way off), a line right to (3.5, y1), one up across the seam
// to (3.5, y0) and one back at y0. The cubic's polyline is left to be
// divided at the imprint's tolerance.
struct TurningHole {
  CompressedShell shell;
  EdgePolylines polylines;
};

TurningHole square_with_turning_hole(double x0, double slope) {
  // y(x) = 2 - 0.6 (x - x0)^3 - slope (x - x0) over x = 1 + 2t, as a Bezier
  // cubic in t.
  const auto y = [&](double x) { return 2.0 - 0.6 * std::pow(x - x0, 3.0) - slope * (x - x0); };
  const auto dy = [&](double x) { return (-1.8 * (x - x0) * (x - x0) - slope) * 2.0; };
  const double y0 = y(1.0);
  const double y1 = y(3.0);
  TurningHole h;
  CompressedShell& s = h.shell;
  s.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 2, 0}, {4, 2, 0},
                {1, y0, 0}, {3, y1, 0}, {3.5, y1, 0}, {3.5, y0, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 5}, {5, 2}, {2, 3}, {3, 4}, {4, 0}}) {
    s.edges.push_back(line(s, a, b));
  }
  s.edges.push_back(CompressedEdge{
      {6, 7},
      geometry::BsplineCurve<core::Point3>{geometry::bezier_knot_vector(3),
                                           {{1, y0, 0}, {1 + 2.0 / 3.0, y0 + dy(1.0) / 3.0, 0},
                                            {1 + 4.0 / 3.0, y1 - dy(3.0) / 3.0, 0}, {3, y1, 0}}}});  // 6
  s.edges.push_back(line(s, 7, 8));  // 7
  s.edges.push_back(line(s, 8, 9));  // 8: across the seam at (3.5, 2)
  s.edges.push_back(line(s, 9, 6));  // 9
  const Loop outer = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
  s.faces.push_back(CompressedFace{{outer, {{6, true}, {7, true}, {8, true}, {9, true}}}, true, z_plane(0, true)});
  h.polylines = straight_polylines(s);
  h.polylines[6].clear();
  return h;
}

// A crossing where the seam and the edge meet at a small angle (the cubic
// turns there) is refined slowly by the alternation of nearest points,
// which gave up on some (and left the whole face without an imprint, its
// other crossing too) and settled short of others, its vertex up to 5e-5
// off the cubic's pieces. Each is now found on its own: on the seam, where
// the cubic meets it, the cubic's pieces ending there, and the line across
// the seam at (3.5, 2) is split as before. Rows: where the cubic meets the
// seam, its slope there, and how near the vertex is to that point along
// the seam (where the cubic touches the seam as it crosses, that point is
// fixed only to the cube root of the rounding).
TEST(ImprintSeamLine, ACrossingAtASmallAngleIsFoundWithTheOthers) {
  struct Case {
    double x0;
    double slope;
    double within;  // of x0 along the seam
  };
  for (const Case c : {Case{2.0, 1e-2, 1e-9}, Case{2.37, 1e-2, 1e-6}, Case{1.9, 1e-2, 1e-6}, Case{2.1, 1e-2, 1e-6},
                       Case{2.1, 1e-4, 1e-5}, Case{1.9, 0.0, 1e-3}, Case{2.37, 0.0, 0.02}}) {
    SCOPED_TRACE(::testing::Message() << "x0=" << c.x0 << " slope=" << c.slope);
    TurningHole h = square_with_turning_hole(c.x0, c.slope);
    UvPolylineCache cache;
    imprint_seam_line(4, 5, 0, h.shell, h.polylines, cache, 0.001);
    ASSERT_EQ(h.shell.vertices.size(), 12u);
    ASSERT_EQ(h.shell.edges.size(), 12u);
    // The cubic (edge 6) first, then the line up (edge 8).
    const core::Point3 on_cubic = h.shell.vertices[10];
    EXPECT_NEAR(on_cubic.y, 2.0, 1e-9);
    EXPECT_NEAR(on_cubic.x, c.x0, c.within);
    EXPECT_EQ(h.shell.edges[6].vertices, (std::array<std::uint64_t, 2>{6, 10}));
    EXPECT_LE(core::distance(geometry::curve_back(h.shell.edges[6].curve), on_cubic), kSeamSettledGap);
    EXPECT_LE(core::distance(geometry::curve_front(h.shell.edges[10].curve), on_cubic), kSeamSettledGap);
    EXPECT_NEAR(core::distance(h.shell.vertices[11], {3.5, 2, 0}), 0.0, 1e-12);
    EXPECT_EQ(h.shell.faces[0].boundaries[1],
              (Loop{{6, true}, {10, true}, {7, true}, {8, true}, {11, true}, {9, true}}));
  }
}

// A face above a shallow spline that runs up to c = 2 at (4, 2), the seam's
// end, from (0, 1.84): the spline's own end stands 5e-4 past c and 3e-5
// above the seam's line, within the tolerance of c. Its projection, kept
// from a coarse step (its chord), crosses the seam just before c, but the
// spline itself meets the seam's line only past c, at x = 4.0002. The
// alternation settled short of that at x = 3.9998, 3e-5 off the spline, and
// split it there: a piece of 2e-4 beside c, shorter than the tolerance.
// Solved in both parameters, the crossing runs to the seam's end: the
// spline meets the seam nowhere between a and c, and nothing is split.
TEST(ImprintSeamLine, AnEdgeThatMeetsTheSeamsLineOnlyPastItsEndIsNotSplit) {
  CompressedShell s;
  // a, the spline's start, c, and the top corners.
  s.vertices = {{0, 2, 0}, {0, 1.84, 0}, {4, 2, 0}, {4, 4, 0}, {0, 4, 0}};
  s.edges.push_back(line(s, 0, 1));
  s.edges.push_back(CompressedEdge{
      {1, 2},
      geometry::BsplineCurve<core::Point3>{geometry::bezier_knot_vector(2),
                                           {{0, 1.84, 0}, {2, 1.8, 0}, {4.0005, 2.00003, 0}}}});
  s.edges.push_back(line(s, 2, 3));
  s.edges.push_back(line(s, 3, 4));
  s.edges.push_back(line(s, 4, 0));
  s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}}}, true, z_plane(0, true)});
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  cache.by_use[UvPolylineKey{0, 1}] = UvPolyline{{0, 1.84}, {4.0005, 2.00003}};
  imprint_seam_line(0, 2, 0, s, polylines, cache, 0.001);
  for (std::size_t k = 5; k < s.vertices.size(); ++k) {
    ADD_FAILURE() << "a vertex at (" << s.vertices[k].x << ", " << s.vertices[k].y << ")";
  }
  EXPECT_EQ(s.edges.size(), 5u);
  EXPECT_EQ(s.faces[0].boundaries[0], (Loop{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}}));
}

TEST(ImprintSeamLine, NothingCrossedOrNothingToStartFrom) {
  CompressedShell s = square_with_hole();
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  // From (0, 0) to (4, 0) along the bottom: the ends lie on the seam's line,
  // and no edge is crossed; the cache is kept.
  imprint_seam_line(0, 1, 0, s, polylines, cache, 0.001);
  EXPECT_EQ(s.edges.size(), 10u);
  EXPECT_FALSE(cache.by_use.empty());
  // Vertex 7 starts no edge of face 1: nothing changes.
  imprint_seam_line(7, 6, 1, s, polylines, cache, 0.001);
  EXPECT_EQ(s.edges.size(), 10u);
}

TEST(SeamFaceLoops, OnlyTheEndsGiveATwoEdgeLoopFromTheSmallerIndex) {
  CompressedShell s = square_with_hole();
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  // From c (5) to a (4) with nothing given: one seam edge, both ways.
  const auto loops = seam_face_loops(0, {}, 5, 4, s, polylines, cache, 0.001);
  ASSERT_TRUE(loops.has_value());
  ASSERT_EQ(s.edges.size(), 11u);
  // Nothing was imprinted: the hole's edges still run across the seam, and
  // only 5 and 4 lie on it.
  EXPECT_EQ(s.edges[10].vertices, (std::array<std::uint64_t, 2>{5, 4}));
  EXPECT_EQ(*loops, (Loops{{{10, false}, {10, true}}}));
  EXPECT_TRUE(std::holds_alternative<geometry::ParameterCurve>(
      static_cast<const geometry::Curve::variant&>(s.edges[10].curve)));

  // The same vertex at both ends: no seam point at all.
  const auto none = seam_face_loops(0, {}, 4, 4, s, polylines, cache, 0.001);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // A vertex that starts no edge of the face: nothing.
  EXPECT_FALSE(seam_face_loops(1, {}, 4, 5, s, polylines, cache, 0.001).has_value());
}

TEST(SeamFaceLoops, ToleranceBelowTheKernelTolerance) {
  CompressedShell s = square_with_hole();
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  try {
    (void)seam_face_loops(0, {}, 5, 4, s, polylines, cache, 1e-7);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& fault) {
    EXPECT_STREQ(fault.what(), "tolerance must be no less than 0.000001");
  }
  EXPECT_TRUE(seam_face_loops(0, {}, 5, 4, s, polylines, cache, 1e-6).has_value());
}

TEST(SeamFaceLoops, ASeamEdgesPolylineIsTheDivisionOfItsOwnCurve) {
  // The meshing divides the seam edge's curve at the same tolerance and
  // finds this division remembered: the polyline must be that division, bit
  // for bit, and a flat seam line keeps only its ends.
  CompressedShell s = square_with_hole();
  EdgePolylines polylines = straight_polylines(s);
  UvPolylineCache cache;
  ASSERT_TRUE(seam_face_loops(0, {}, 5, 4, s, polylines, cache, 0.001).has_value());
  ASSERT_EQ(polylines.size(), 11u);
  const geometry::Curve& seam = s.edges[10].curve;
  const auto [t0, t1] = geometry::curve_range_tuple(seam);
  const auto division = geometry::curve_division(seam, t0, t1, 0.001);
  EXPECT_EQ(polylines[10], division.points);
  EXPECT_EQ(polylines[10], (std::vector<core::Point3>{{4, 2, 0}, {0, 2, 0}}));

  // Half way round a cylinder of radius 2 at tolerance 1e-3: every chord's
  // midpoint lies close to the circle, and dividing again gives the same.
  const geometry::Surface cylinder = z_revolution({0, 0, 0}, 2, 0, 2, 1);
  const geometry::Curve round(geometry::ParameterCurve{geometry::Line2D{{0.5, 0}, {0.5, kPi}},
                                                       geometry::Box<geometry::Surface>(cylinder)});
  const auto first = geometry::curve_division(round, 0.0, 1.0, 1e-3);
  geometry::forget_curve_divisions();
  const auto second = geometry::curve_division(round, 0.0, 1.0, 1e-3);
  EXPECT_EQ(first.parameters, second.parameters);
  EXPECT_EQ(first.points, second.points);
  ASSERT_GT(first.points.size(), 10u);
  for (std::size_t k = 0; k + 1 < first.points.size(); ++k) {
    const core::Point3 m = core::midpoint(first.points[k], first.points[k + 1]);
    EXPECT_NEAR(std::hypot(m.x, m.y), 2.0, 2e-3);
  }
}

}  // namespace
}  // namespace lv::healing
