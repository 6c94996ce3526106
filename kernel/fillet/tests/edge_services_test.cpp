/*
 * Exercises the helpers the fillet engine uses to cut edges, walk around a vertex, find
 * neighbouring faces and pick edges lying along a curve. Edges, vertices and surfaces are compared
 * by the identity of their shared cells, so a geometric copy counts as a different edge, while an
 * inverse is still the same one. An EdgeWalk is consumed as it is searched: a second call
 * continues after the last hit, and a new search needs a new walk. Searches that find nothing
 * return an empty optional, whereas broken preconditions raise a fault whose text is checked.
 */
#include "kernel/fillet/edge_services.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using test::expect_near;
using topology::Vertex;

// Parameters (u, v) on this patch are the point (u, v, 0), which lets the tests read points
// straight off the parameter values.
NurbsSurface unit_square() { return test::plane_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); }

// Four vertices of a square and its four edges v_i -> v_(i+1).
struct Square {
  std::vector<Vertex> v;
  FilletWire wire;
  Square() {
    const Point3 p[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const Point3& q : p) v.emplace_back(q);
    for (std::size_t i = 0; i < 4; ++i) {
      // Neighbouring edges share the vertex cell v[i], and the modulo closes the loop with v3 ->
      // v0. Each vertex thus touches exactly two edges: v0 has e3 and e0.
      wire.edges.push_back(FilletEdge::make(v[i], v[(i + 1) % 4], test::line_curve(p[i], p[(i + 1) % 4])));
    }
  }
  const FilletEdge& e(std::size_t i) const { return wire.edges[i]; }
};

TEST(SplitEdge, NurbsPiecesComeInTraversalOrder) {
  Vertex a({0, 0, 0});
  Vertex b({4, 0, 0});
  a.id = 11;
  b.id = 12;
  const Vertex mid({1, 0, 0});
  // The line covers 4 units over the range [0, 2], so the parameter 0.5 is the point x = 1, where
  // mid lies.
  FilletEdge edge = FilletEdge::make(a, b, test::line_curve({0, 0, 0}, {4, 0, 0}, 0.0, 2.0));
  edge.id = 7;
  const auto [first, second] = split_edge_at_vertex_in_fillet(edge, mid, edge.curve(), 0.5);
  EXPECT_TRUE(first.orientation && second.orientation);
  EXPECT_TRUE(first.front().same(a) && first.back().same(mid));
  EXPECT_TRUE(second.front().same(mid) && second.back().same(b));
  // The outer vertices are the original ones and keep their ids, but the pieces are new edges and
  // do not inherit id 7.
  EXPECT_EQ(first.front().id, 11u);
  EXPECT_EQ(second.back().id, 12u);
  EXPECT_EQ(first.id, 0u);
  EXPECT_EQ(second.id, 0u);
  EXPECT_FALSE(first.same(edge) || second.same(edge) || first.same(second));
  // Both pieces keep the parameters of the uncut curve instead of being rescaled to start at 0, so
  // 0.5 names the same point on either side.
  EXPECT_EQ(fillet_curve_range(first.curve()), (std::pair{0.0, 0.5}));
  EXPECT_EQ(fillet_curve_range(second.curve()), (std::pair{0.5, 2.0}));
  expect_near(fillet_curve_subs(second.curve(), 0.5), {1, 0, 0}, 1e-15);

  // Reversed in its wire, the edge gives (after, before), both reversed: the
  // walk meets the piece at the old front vertex first.
  const FilletEdge reversed = edge.inverse();
  const auto [r1, r2] = split_edge_at_vertex_in_fillet(reversed, mid, reversed.curve(), 0.5);
  EXPECT_FALSE(r1.orientation || r2.orientation);
  EXPECT_TRUE(r1.front().same(b) && r1.back().same(mid));
  EXPECT_TRUE(r2.front().same(mid) && r2.back().same(a));

  // Cutting at an end vertex would leave one piece running from a vertex to itself: a to a here, b
  // to b below.
  EXPECT_EQ(test::fault_text([&] { (void)split_edge_at_vertex_in_fillet(edge, a, edge.curve(), 0.5); }),
            "Edge::new: front and back vertices must differ");
  EXPECT_EQ(test::fault_text([&] { (void)split_edge_at_vertex_in_fillet(edge, b, edge.curve(), 0.5); }),
            "Edge::new: front and back vertices must differ");
}

TEST(SplitEdge, ParameterValuesNearTheEndsAreRefused) {
  const NurbsSurface s = unit_square();
  // Halfway values are easy to trace: the segment moves by (0.8, 0.4) in parameters, so x = 0.25
  // gives (0.3, 0.3), the position of v.
  const FilletEdge seg = FilletEdge::make(Vertex({0.1, 0.2, 0}), Vertex({0.9, 0.6, 0}),
                                          ParameterCurve{s, {0.1, 0.2}, {0.9, 0.6}});
  const Vertex v({0.3, 0.3, 0});
  struct Case {
    double x;
    bool splits;
  };
  // The limits are inclusive at 1e-6 and 1 - 1e-6, and NaN must fall on the refusing side. The
  // same v is passed for each x, so a split succeeds even where v is not on the curve at x;
  // matching the two is up to the caller.
  for (const Case c : {Case{0.9999995, false}, Case{0.999999, true}, Case{5e-7, false}, Case{1e-6, true},
                       Case{std::numeric_limits<double>::quiet_NaN(), false}, Case{1.5, false}}) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x);
    EXPECT_EQ(split_edge_at_parameter_in_fillet(seg, v, c.x).has_value(), c.splits);
  }
  const auto quarter = split_edge_at_parameter_in_fillet(seg, v, 0.25);
  ASSERT_TRUE(quarter);
  const FilletCurve ca = quarter->first.curve();
  const FilletCurve cb = quarter->second.curve();
  const auto& a = std::get<ParameterCurve>(ca);
  const auto& b = std::get<ParameterCurve>(cb);
  EXPECT_EQ(a.start, (Point2{0.1, 0.2}));
  EXPECT_NEAR(a.end.x, 0.3, 1e-15);
  EXPECT_NEAR(a.end.y, 0.3, 1e-15);
  // The joint is compared exactly, not within a tolerance, so the two halves leave no gap in
  // parameter space.
  EXPECT_EQ(b.start, a.end);
  EXPECT_EQ(b.end, (Point2{0.9, 0.6}));

  // A NURBS curve keeps 1e-6 from its knot range's ends; the bounds pass.
  const FilletEdge line = FilletEdge::make(Vertex({0, 0, 0}), Vertex({4, 0, 0}),
                                           test::line_curve({0, 0, 0}, {4, 0, 0}, 1.0, 3.0));
  // The margin is absolute in the curve's own parameter and not a fraction of the range. Scaled by
  // the length 2 of [1, 3] it would be 2e-6, and this value would be refused.
  EXPECT_TRUE(split_edge_at_parameter_in_fillet(line, v, 1.0 + 1e-6));
  EXPECT_FALSE(split_edge_at_parameter_in_fillet(line, v, 1.0 + 5e-7));
  EXPECT_TRUE(split_edge_at_parameter_in_fillet(line, v, 3.0 - 1e-6));
  EXPECT_FALSE(split_edge_at_parameter_in_fillet(line, v, 3.0));
}

TEST(SplitEdge, IntersectionCurvesSplitTheirLeaderAndCopyTheirSurfaces) {
  const NurbsSurface floor = test::plane_patch({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0});
  const NurbsSurface wall = test::plane_patch({0, -2, -2}, {0, 2, -2}, {0, -2, 2});
  const NurbsSurface leader_surface = test::plane_patch({-1, -2, -1}, {-1, 2, -1}, {1, -2, 1});
  const IntersectionCurve x{floor, wall, ParameterCurve{leader_surface, {0.5, 0.1}, {0.5, 0.9}}};
  const FilletEdge edge = FilletEdge::make(Vertex(fillet_curve_subs(x, 0.0)), Vertex(fillet_curve_subs(x, 1.0)), x);
  const auto parts = split_edge_at_parameter_in_fillet(edge, Vertex({0, 0, 0}), 0.5);
  ASSERT_TRUE(parts);
  const FilletCurve c0 = parts->first.curve();
  const FilletCurve c1 = parts->second.curve();
  const auto& before = std::get<IntersectionCurve>(c0);
  const auto& after = std::get<IntersectionCurve>(c1);
  // The leader's second parameter runs from 0.1 to 0.9, so the cut at 0.5 falls on 0.1 + 0.5 * 0.8
  // = 0.5.
  EXPECT_EQ(before.leader.end, (Point2{0.5, 0.5}));
  EXPECT_EQ(after.leader.start, (Point2{0.5, 0.5}));
  EXPECT_EQ(after.leader.end, (Point2{0.5, 0.9}));
  EXPECT_EQ(*after.surface0, floor);
  EXPECT_EQ(*after.surface1, wall);
  // The surfaces are equal in value but stored separately, so the halves do not share one surface
  // object.
  EXPECT_NE(&*after.surface0, &*before.surface0);
  // The halves run along the same intersection line.
  expect_near(fillet_curve_subs(parts->second.curve(), 0.5), fillet_curve_subs(x, 0.7), 1e-12);
}

TEST(WalksAroundAVertex, NextEdgeSkipsTheCurrentOneAndContinues) {
  const Square sq;
  EdgeWalk walk(sq.wire, false);
  // The walk passes e0 as the current edge, then e1 and e2, which do not touch v0, and stops at
  // e3. Nothing is left after that, so the repeated call finds no edge.
  const auto at_v0 = next_edge_at_vertex_in_fillet(walk, sq.e(0).identity(), sq.v[0]);
  ASSERT_TRUE(at_v0);
  EXPECT_TRUE(at_v0->same(sq.e(3)));
  EXPECT_FALSE(next_edge_at_vertex_in_fillet(walk, sq.e(0).identity(), sq.v[0]));

  EdgeWalk again(sq.wire, false);
  // The excluded edge e3 does not touch v1, so both edges at v1 are returned, one per call, in
  // wire order.
  EXPECT_TRUE(next_edge_at_vertex_in_fillet(again, sq.e(3).identity(), sq.v[1])->same(sq.e(0)));
  EXPECT_TRUE(next_edge_at_vertex_in_fillet(again, sq.e(3).identity(), sq.v[1])->same(sq.e(1)));
  EXPECT_FALSE(next_edge_at_vertex_in_fillet(again, sq.e(3).identity(), sq.v[1]));

  // Backwards the edges come from the back, each reversed.
  EdgeWalk back(sq.wire, true);
  // The reversed walk meets e3 first, which does not touch v2, then e2. Turned round, e2 runs from
  // v3 to v2, hence the front vertex below.
  const auto first = next_edge_at_vertex_in_fillet(back, sq.e(1).identity(), sq.v[2]);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->same(sq.e(2)));
  EXPECT_FALSE(first->orientation);
  EXPECT_TRUE(first->front().same(sq.v[3]));
}

TEST(WalksAroundAVertex, OtherFacePassesUnknownEdgesAndTheTwoGivenFaces) {
  const Square sq;
  FaceLookup faces;
  // e3 is unknown; e0 lies between faces 1 and 2 only; e1 also on face 5.
  faces[sq.e(0).identity()] = {1, 2};
  faces[sq.e(1).identity()] = {2, 1, 5, 6};
  EdgeWalk walk(sq.wire, false);
  // At v1 the walk rejects e0, whose faces are both given, and goes on to e1. In its list {2, 1,
  // 5, 6} the first face that is neither 1 nor 2 is 5; the later 6 is not considered.
  EXPECT_EQ(other_face_at_vertex_in_fillet(walk, faces, sq.v[1], 1, 2), std::optional<std::size_t>(5));
  EdgeWalk at_v0(sq.wire, false);
  // At v0 there are only e0, with no third face, and e3, which is missing from the lookup. A
  // missing edge is passed over rather than treated as an error.
  EXPECT_FALSE(other_face_at_vertex_in_fillet(at_v0, faces, sq.v[0], 1, 2));
}

TEST(AdjacentFace, IdentityOfTheCurveCellDecides) {
  const Square sq;
  const NurbsSurface s = unit_square();
  const FilletEdge& e = sq.e(0);
  const FilletEdge other = test::line_edge({5, 5, 5}, {6, 6, 6});
  // An edge of equal geometry over a cell of its own.
  const FilletEdge copy = FilletEdge::make(e.vertices[0], e.vertices[1], e.curve());
  const auto wire = [](std::initializer_list<FilletEdge> edges) {
    FilletWire w;
    for (const auto& x : edges) w.edges.push_back(x);
    return w;
  };
  std::vector<FilletFace> shell;
  shell.emplace_back(std::vector<FilletWire>{wire({e, sq.e(1)})}, s);
  shell.emplace_back(std::vector<FilletWire>{wire({copy, other})}, s);
  // Here e appears reversed and in the second wire, so finding it requires searching every wire
  // and ignoring orientation.
  shell.emplace_back(std::vector<FilletWire>{wire({other}), wire({sq.e(2), e.inverse()})}, s);
  EXPECT_EQ(adjacent_face_index(shell, 0, e), std::optional<std::size_t>(2));
  EXPECT_EQ(adjacent_face_index(shell, 2, e), std::optional<std::size_t>(0));
  EXPECT_EQ(adjacent_face_index(shell, 0, e.inverse()), std::optional<std::size_t>(2));
  // Face 0 does not hold the copy itself. The index only names the face to leave out of the
  // search.
  EXPECT_EQ(adjacent_face_index(shell, 0, copy), std::optional<std::size_t>(1));
  // Held by three faces: the first of the others in shell order.
  EXPECT_EQ(adjacent_face_index(shell, 1, other), std::optional<std::size_t>(2));
  EXPECT_EQ(adjacent_face_index(shell, 2, other), std::optional<std::size_t>(1));
  // A seam used twice by its own face only, and a shell of one face.
  std::vector<FilletFace> single;
  // The given face is left out as a whole, so the second use of e in the same wire does not make
  // the face its own neighbour.
  single.emplace_back(std::vector<FilletWire>{wire({e, sq.e(1), e.inverse()})}, s);
  EXPECT_FALSE(adjacent_face_index(single, 0, e));

  // The answers follow the order of the wire's edges, not the order of the shell: e leads to face
  // 2 and other to face 1.
  EXPECT_EQ(adjacent_face_indices(shell, 0, wire({e, other})), (std::vector<std::size_t>{2, 1}));
  // No face holds e3, and one edge without a neighbour empties the whole result instead of being
  // dropped from the list.
  EXPECT_FALSE(adjacent_face_indices(shell, 0, wire({e, sq.e(3), other})));
}

TEST(EdgesAlongACurve, EndsMustLieNearSamples) {
  // Samples at the whole numbers 0 .. 24 along x.
  const FilletCurve x = test::line_curve({0, 0, 0}, {24, 0, 0});
  EXPECT_TRUE(edge_near_curve_in_fillet(x, kEdgeOnCurveTolerance2, test::line_edge({1, 0, 0}, {5, 0, 0})));
  // The tolerance is a squared distance. An end 5e-7 off a sample passes, while 2e-6 off fails
  // below, even though the other end is exact.
  EXPECT_TRUE(edge_near_curve_in_fillet(x, kEdgeOnCurveTolerance2, test::line_edge({1, 5e-7, 0}, {5, 0, 0})));
  // On the curve, but between samples.
  EXPECT_FALSE(edge_near_curve_in_fillet(x, kEdgeOnCurveTolerance2, test::line_edge({1.5, 0, 0}, {5, 0, 0})));
  EXPECT_FALSE(edge_near_curve_in_fillet(x, kEdgeOnCurveTolerance2, test::line_edge({1, 0, 0}, {5, 2e-6, 0})));
  // The nearest sample is (3, 0, 0), 2 away, and the result is the square, 4.
  EXPECT_EQ(curve_samples_min_distance_sq_in_fillet(x, {3, 0, 2}), 4.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN distance never replaces the starting minimum, so infinity remains and such a curve
  // counts as near to nothing.
  EXPECT_EQ(curve_samples_min_distance_sq_in_fillet(test::line_curve({nan, 0, 0}, {1, 0, 0}), {0, 0, 0}),
            std::numeric_limits<double>::infinity());
}

TEST(EdgesAlongACurve, FirstAndLongestEdge) {
  const FilletCurve x = test::line_curve({0, 0, 0}, {24, 0, 0});
  FilletWire w1;
  w1.edges.push_back(test::line_edge({0, 1, 0}, {0, 2, 0}));  // off the curve
  w1.edges.push_back(test::line_edge({1, 0, 0}, {3, 0, 0}));  // length 2
  w1.edges.push_back(test::line_edge({4, 0, 0}, {9, 0, 0}));  // length 5, excluded below
  FilletWire w2;
  w2.edges.push_back(test::line_edge({10, 0, 0}, {13, 0, 0}));  // length 3
  w2.edges.push_back(test::line_edge({20, 0, 0}, {17, 0, 0}));  // length 3, met later
  w2.edges.push_back(test::line_edge({14, 0, 0}, {15, 0, 0}));  // length 1
  const EdgeSet excluded{w1.edges[2].identity()};

  EdgeWalk first_walk(w1, false);
  // The first edge is off the curve and the third is excluded, which leaves the one of length 2.
  // The search after it therefore comes back empty.
  const auto first = first_edge_near_curve_in_fillet(first_walk, excluded, x, kEdgeOnCurveTolerance2);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->same(w1.edges[1]));
  EXPECT_FALSE(first_edge_near_curve_in_fillet(first_walk, excluded, x, kEdgeOnCurveTolerance2));

  // New walks are needed because first_walk is used up. The edge found above is passed along as
  // the starting candidate.
  std::vector<EdgeWalk> rest{EdgeWalk(w1, false), EdgeWalk(w2, false)};
  const FilletEdge best = longest_edge_near_curve_in_fillet(rest, excluded, x, kEdgeOnCurveTolerance2, *first);
  // Two edges of length 3 beat the starting length 2, and the one met later wins the tie, so a
  // strict comparison in the search would change the choice. It runs from 20 to 17, against the
  // curve, which does not matter. The excluded edge of length 5 would otherwise have won.
  EXPECT_TRUE(best.same(w2.edges[1]));
}

TEST(EdgeCurves, EndTangentsPointIntoTheEdge) {
  // The length is 5, so the unit direction is (0, 0.6, 0.8).
  const FilletEdge e = test::line_edge({0, 0, 0}, {0, 3, 4});
  const Vector3 along{0, 0.6, 0.8};
  // The flags are the edge's orientation and whether the front end is wanted. At the back the sign
  // flips, since the way into the edge leads back towards the start.
  expect_near(edge_end_tangent_in_fillet(e.curve_cell, true, true), along, 1e-15);
  expect_near(edge_end_tangent_in_fillet(e.curve_cell, true, false), -along, 1e-15);
  // Reversed: the front is the stored end, and the tangent there runs back.
  expect_near(edge_end_tangent_in_fillet(e.curve_cell, false, true), -along, 1e-15);
  // The back of a reversed edge is the stored start, so the tangent again runs along the stored
  // curve.
  expect_near(edge_end_tangent_in_fillet(e.curve_cell, false, false), along, 1e-15);
}

TEST(EdgeCurves, PolylineLength) {
  const topology::SharedCell<FilletCurve> quarter{FilletCurve{geometry::nurbs_circle_arc(0.0, M_PI / 2)}};
  // One segment is just the chord between the ends of the quarter circle, sqrt(2).
  EXPECT_NEAR(fillet_curve_polyline_length(quarter, 1), std::sqrt(2.0), 1e-15);
  const double fine = fillet_curve_polyline_length(quarter, 64);
  // Chords cut inside the arc, so the sum stays below the true length however fine the division.
  EXPECT_LT(fine, M_PI / 2);
  EXPECT_GT(fine, M_PI / 2 - 1e-3);
  // A segment is measured over [0, 1] whatever its parameter range.
  const NurbsSurface s = test::plane_patch({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
  const topology::SharedCell<FilletCurve> seg{FilletCurve{ParameterCurve{s, {0.1, 0.1}, {0.4, 0.5}}}};
  // The parameter step (0.3, 0.4) on a patch of side 10 is 3 by 4 in space, so the length is 5.
  EXPECT_NEAR(fillet_curve_polyline_length(seg, 8), 5.0, 1e-12);
  // Zero segments raise a fault instead of giving a length of 0, which could pass for a real
  // measurement.
  EXPECT_EQ(test::fault_text([&] { (void)fillet_curve_polyline_length(seg, 0); }),
            "a polyline length needs at least one segment");
}

}  // namespace
}  // namespace lv::fillet
