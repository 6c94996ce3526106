/*
 * Checks the building blocks from which profiles become faces: arc edges through three points,
 * circle wires, chains of cubics joined into one NURBS curve, and planes attached to closed wires.
 * Curves are evaluated at their ends and midpoints and compared with points worked out by hand.
 * Vertices are shared objects, and the closed wires here are built by passing the same vertex to
 * neighbouring edges. Bad geometry comes back as a ModelingError, while too few points for a cubic
 * raise a KernelFault.
 */
#include "kernel/modeling/profile_edges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using testing::curve_at;
using testing::expect_near;
using topology::Vertex;

using lv::core::kNaN;

TEST(ProfileEdges, ArcEdgeThroughThreePoints) {
  const Vertex s({1, 0, 0});
  const Vertex e({-1, 0, 0});
  const auto edge = new_arc_edge(s, e, {0, 1, 0});
  ASSERT_TRUE(edge.has_value());
  // The edge must keep the caller's vertex itself, not a new one at the same place, or
  // neighbouring edges would no longer join.
  EXPECT_TRUE(edge->front().same(s));
  EXPECT_TRUE(edge->orientation);
  const geometry::Curve c = edge->curve();
  ASSERT_TRUE(std::holds_alternative<geometry::NurbsCurve>(c));
  expect_near(curve_at(c, 0.0), {1, 0, 0}, 1e-15, "start");
  // The through point is equally far from both ends, so by symmetry it falls at parameter 0.5.
  expect_near(curve_at(c, 0.5), {0, 1, 0}, 1e-15, "midpoint");
  expect_near(curve_at(c, 1.0), {-1, 0, 0}, 1e-15, "end");
  for (int i = 0; i <= 16; ++i) {
    const Point3 p = curve_at(c, i / 16.0);
    // A rational curve can follow a circle exactly, so the radius may be off by rounding alone at
    // all 17 samples.
    EXPECT_NEAR(core::magnitude(core::to_vector(p)), 1.0, 1e-15);
    EXPECT_EQ(p.z, 0.0);
    EXPECT_GE(p.y, -1e-15);  // the upper half, counter-clockwise about +z
  }
  // A small arc far from the origin, the other way round.
  const auto tilted = new_arc_edge(Vertex({100, 0, 5}), Vertex({100, 2, 5}), {101, 1, 5});
  ASSERT_TRUE(tilted.has_value());
  expect_near(curve_at(tilted->curve(), 0.5), {101, 1, 5}, 1e-12, "tilted midpoint");
}

TEST(ProfileEdges, ArcEdgeRefusals) {
  struct Case { const char* name; Point3 s, t, e; ModelingError error; };
  // Three distinct points on one line give the parallel error, even when the through point lies
  // beyond the end. Two coinciding points or a coordinate that is not finite give the degenerate
  // error; with coinciding ends this holds although the through point lies elsewhere.
  const Case cases[] = {
      {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, ArcTangentParallelToChord{}},
      {"through beyond the end", {0, 0, 0}, {3, 0, 0}, {2, 0, 0}, ArcTangentParallelToChord{}},
      {"through at the start", {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, DegenerateArcTangent{}},
      {"through at the end", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, DegenerateArcTangent{}},
      {"ends coincide", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, DegenerateArcTangent{}},
      {"NaN through", {0, 0, 0}, {kNaN, 1, 0}, {2, 0, 0}, DegenerateArcTangent{}},
      {"infinite end", {0, 0, 0}, {1, 1, 0}, {std::numeric_limits<double>::infinity(), 0, 0}, DegenerateArcTangent{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows list start, through, end, but the function takes both ends first and the through
    // point last.
    const auto edge = new_arc_edge(Vertex(c.s), Vertex(c.e), c.t);
    ASSERT_FALSE(edge.has_value());
    EXPECT_EQ(edge.error(), c.error);
  }
}

TEST(ProfileEdges, CircleWireMovesTheCentreToThePointsLevel) {
  const Vector3 axis{0, 0, 1};
  // The given centre lies two below the point. It is moved along the axis to (0, 0, 2), so the
  // radius is 3; without that it would be the slanted distance, sqrt(13) or about 3.61.
  const auto wire = circle_wire({3, 0, 2}, {0, 0, 0}, axis);
  ASSERT_EQ(wire.edges.size(), 4u);
  EXPECT_TRUE(wire.is_closed());
  expect_near(wire.edges[0].front().point(), {3, 0, 2}, 0.0, "starts at the point");
  const Point3 expected[] = {{3, 0, 2}, {0, 3, 2}, {-3, 0, 2}, {0, -3, 2}};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto& e = wire.edges[k];
    expect_near(e.front().point(), expected[k], 1e-15, "vertex");
    const auto c = e.curve();
    expect_near(curve_at(c, 0.0), e.front().point(), 1e-15, "curve start");
    expect_near(curve_at(c, 1.0), e.back().point(), 1e-15, "curve end");
    // The midpoint lies 45 degrees past the edge's start, so the z part of the cross product below
    // is 9 * sin 45, about 6.36, and would be negative for a clockwise circle.
    const Point3 mid = curve_at(c, 0.5);
    EXPECT_NEAR(std::hypot(mid.x, mid.y), 3.0, 1e-14);
    EXPECT_EQ(mid.z, 2.0);
    // Counter-clockwise about the axis.
    EXPECT_GT(core::dot(core::cross(core::to_vector(e.front().point()), core::to_vector(mid)), axis), 0.0);
  }
}

TEST(ProfileEdges, CubicChainKnots) {
  const PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Point2 one[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  // One cubic takes four points and each further one three more, because neighbours share their
  // joint. The points are lifted through the frame and given weight 1.
  const auto single = cubic_chain_curve(frame, one);
  EXPECT_EQ(single.knot_vec.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  ASSERT_EQ(single.control_points.size(), 4u);
  EXPECT_EQ(single.control_points[1], (core::Vector4{1, 1, 0, 1}));

  // Handles of lengths 1 (incoming) and 2 (outgoing) at a corner: parameter
  // lengths 1 and 2, and no knot can go.
  const Point2 corner[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 2}, {5, 2}, {6, 0}};
  // The joint sits at 1 / (1 + 2) of the whole parameter range, with a triple knot that lets the
  // direction jump there.
  const auto kinked = cubic_chain_curve(frame, corner);
  const double third = 1.0 / 3.0;
  EXPECT_EQ(kinked.knot_vec.knots, (std::vector<double>{0, 0, 0, 0, third, third, third, 1, 1, 1, 1}));

  // The same handle lengths in line: the joint is C1 in those parameters, so
  // one copy of 1/3 goes and the curve keeps its shape.
  const Point2 smooth[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {5, 0}, {6, 2}, {7, 0}};
  // The speeds on both sides agree: 3 * 1 / (1/3) = 9 coming in and 3 * 2 / (2/3) = 9 going out.
  // One knot less leaves 10 knots and 6 control points.
  const auto merged = cubic_chain_curve(frame, smooth);
  EXPECT_EQ(merged.knot_vec.knots.size(), 10u);
  const geometry::NurbsCurve before{
      geometry::knot_vector_from_vec({0, 0, 0, 0, third, third, third, 1, 1, 1, 1}),
      {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {5, 0, 0, 1}, {6, 2, 0, 1}, {7, 0, 0, 1}}};
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    expect_near(geometry::curve_subs(geometry::Curve{merged}, t), geometry::curve_subs(geometry::Curve{before}, t),
                1e-12, "same shape");
  }

  // Ratios are clamped to [0.001, 1000]; a zero-length handle counts as 1.
  const Point2 steep[] = {{0, 0}, {1, 1}, {2.999, 0}, {3, 0}, {3 + 1e4 * 1e-3, 5}, {8, 2}, {9, 0}};
  // The handles measure 0.001 and about 11.18, a ratio near 11180 that is cut to 1000, so the
  // joint falls at 1 / (1 + 1000). Index 4 is the first knot after the four leading zeros.
  EXPECT_NEAR(cubic_chain_curve(frame, steep).knot_vec.knots[4], 1.0 / 1001.0, 1e-15);
  const Point2 zero[] = {{0, 0}, {1, 1}, {3, 0}, {3, 0}, {4, 5}, {8, 2}, {9, 0}};
  // The incoming handle has length zero and the outgoing one about 5.1, yet the ratio is taken as
  // 1, which puts the joint at 1 / (1 + 1).
  EXPECT_EQ(cubic_chain_curve(frame, zero).knot_vec.knots[4], 0.5);
  EXPECT_THROW((void)cubic_chain_curve(frame, std::span(one, 3)), core::KernelFault);
}

TEST(ProfileEdges, RemoveKnotLeavesEndKnotsAlone) {
  auto curve = geometry::NurbsCurve{geometry::knot_vector_from_vec({0, 0, 0, 0, 0.5, 1, 1, 1, 1}),
                                    {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}};
  // With degree 3 and nine knots, index 4 is the one interior knot. Indices 0 to 3 and 5 to 8
  // belong to the clamped ends, and 20 lies past the vector.
  for (std::size_t r : {0u, 1u, 3u, 5u, 8u, 20u}) EXPECT_FALSE(remove_knot(curve, r)) << r;
  // A straight line with evenly spaced points is a Bézier in disguise.
  EXPECT_TRUE(remove_knot(curve, 4));
  // The remaining control points have x = 0, 2, 2, 4; inserting 0.5 again averages neighbours and
  // gives back 0, 1, 2, 3, 4.
  EXPECT_EQ(curve.knot_vec.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(curve.control_points.size(), 4u);
}

TEST(ProfileEdges, AttachPlaneRefusals) {
  const Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0}), d({1, 1, 1}), e({2, 0, 0}), f({2, 1, 0});
  const auto tri = [](const Vertex& p, const Vertex& q, const Vertex& r) {
    return topology::Wire{{new_edge_checked(p, q), new_edge_checked(q, r), new_edge_checked(r, p)}};
  };
  const topology::Wire abc = tri(a, b, c);
  topology::Wire open = abc;
  open.edges.pop_back();
  topology::Wire twice = abc;  // a starts two edges
  // The path a, b, c, a, e, a is still connected and closed, so the repeated start at a is the one
  // thing left to refuse.
  twice.edges.push_back(new_edge_checked(a, e));
  twice.edges.push_back(new_edge_checked(e, a));
  const topology::Edge bd = new_edge_checked(b, d), dc = new_edge_checked(d, c), ca = new_edge_checked(c, a);
  // The points a, b and c fix the plane z = 0, and d lies one above it. The wire is closed and
  // simple, so the planarity test is reached.
  const topology::Wire bent{{new_edge_checked(a, b), bd, dc, ca}};

  struct Case { const char* name; std::vector<topology::Wire> wires; std::string text; };
  const Case cases[] = {
      {"empty wire", {abc, topology::Wire{}}, "This wire is empty."},
      {"open wire", {open}, "This wire is not closed."},
      {"vertex starting two edges", {twice}, "This wire is not simple."},
      {"wires sharing a vertex", {abc, tri(b, e, f)}, "This wire is not simple."},
      {"not planar", {bent}, "cannot attach a plane to a wire that is not on one plane."},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const auto face = attach_plane(t.wires);
    ASSERT_FALSE(face.has_value());
    EXPECT_EQ(to_string(face.error()), t.text);
  }
  const auto ok = attach_plane({abc});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->orientation);
  EXPECT_TRUE(ok->boundaries[0].edges[0].same(abc.edges[0]));
  expect_near(*face_plane_normal(*ok), {0, 0, 1}, 1e-15);
}

TEST(ProfileEdges, FacePlaneNormalFollowsTheFlag) {
  const Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0});
  auto face = attach_plane({topology::Wire{{new_edge_checked(a, b), new_edge_checked(b, c), new_edge_checked(c, a)}}});
  ASSERT_TRUE(face.has_value());
  face->orientation = false;
  expect_near(*face_plane_normal(*face), {0, 0, -1}, 1e-15);
  // A sphere has no single normal, so the function gives an empty result instead of a direction.
  face->surface_cell.set(geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}});
  EXPECT_FALSE(face_plane_normal(*face).has_value());
}

TEST(ProfileEdges, WireSamplePoints) {
  const auto wire = circle_wire({1, 0, 0}, {0, 0, 0}, {0, 0, 1});
  // Each edge adds its start and its midpoint, in the wire's direction: 4 * 2 = 8 points, here
  // running clockwise from (1, 0, 0).
  const auto pts = wire_sample_points(wire.inverse());
  ASSERT_EQ(pts.size(), 8u);
  // The reversed wire starts at the last edge's end; the midpoints do not
  // depend on the orientation.
  expect_near(pts[0], {1, 0, 0}, 1e-15);
  const double h = std::sqrt(0.5);
  expect_near(pts[1], {h, -h, 0}, 1e-15);
  expect_near(pts[2], {0, -1, 0}, 1e-15);
}

}  // namespace
}  // namespace lv::modeling
