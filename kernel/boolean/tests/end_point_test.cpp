#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/splice.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
constexpr double kInf = std::numeric_limits<double>::infinity();

// One face of the plane z = 0 in both stores: the square A B C D with
// straight edges, the first edge's polyline divided at the given interior
// points.
struct SquareFace {
  std::vector<Vertex> v;
  GeometricStore geometric;
  PolygonStore polygon;

  explicit SquareFace(double side, std::vector<Point3> first_edge_inner = {}) {
    v = test::vertices_at({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}});
    geometric = {{{test::geometric_loop(v), LoopStatus::Unknown}}};
    PolygonWire w = test::polygon_loop(v);
    std::vector<Point3> points{v[0].point()};
    points.insert(points.end(), first_edge_inner.begin(), first_edge_inner.end());
    points.push_back(v[1].point());
    w.edges[0] = PolygonEdge::make(v[0], v[1], PolylineCurve{points});
    polygon = {{{w, LoopStatus::Unknown}}};
  }

  EndPointLocation locate(Point3 p, const geometry::Surface& other, bool nearest = false) const {
    const Vertex searched(p);
    return locate_end_point(polygon, geometric, 0, searched, searched, other, nearest);
  }
};

// The plane x = a (normal along x).
geometry::Surface cross_plane(double a) { return test::plane({a, -10, -10}, {0, 20, 0}, {0, 0, 20}); }
// The plane y = 0, which holds the square's first edge and its ends.
geometry::Surface edge_plane() { return test::plane({-10, 0, -10}, {20, 0, 0}, {0, 0, 20}); }

TEST(LocateEndPoint, Passes) {
  struct Case {
    const char* name;
    double side;
    std::vector<Point3> inner;
    Point3 p;
    EndPointTag tag;
    EdgePlace place;
    std::size_t edge;
    double polyline_parameter;
    // The other surface: the plane y = 0 through the first edge, else the
    // plane x = p.x across it.
    bool along = false;
    // The exact point inside the edge where it is not p.
    std::optional<Point3> exact{};
  };
  const Case cases[] = {
      {"5e-05 from an end", 4, {}, {5e-05, 0, 0}, EndPointTag::Located, EdgePlace::Front, 0, 0.0, true},
      // The vertex the end pass finds stands 5e-5 off the other surface,
      // which holds the end: the end goes inside the edge where it crosses
      // that surface, also off the polyline (5e-6 across it), where no
      // segment holds it: the polyline is split at the crossing's foot.
      {"5e-05 from an end off the other surface", 4, {}, {5e-05, 0, 0}, EndPointTag::Exact, EdgePlace::Inside, 0,
       5e-05 / 4},
      {"5e-05 from an end off the other surface and off the edge", 4, {}, {5e-05, 5e-06, 0}, EndPointTag::Exact,
       EdgePlace::Inside, 0, 5e-05 / 4, false, Point3{5e-05, 0, 0}},
      // The end pass misses by one unit in the last place; the segment pass
      // finds the point inside.
      {"9.999999999999999e-05 from an end", 4, {}, {9.999999999999999e-05, 0, 0}, EndPointTag::Exact,
       EdgePlace::Inside, 0, 9.999999999999999e-05 / 4},
      // 5e-7 of the segment is within the end snap's parameter but not its
      // distance: the point is inside (a feature that short at the end of a
      // long edge is kept).
      {"5e-04 along a segment of length 1000", 1000, {}, {5e-04, 0, 0}, EndPointTag::Exact, EdgePlace::Inside, 0,
       5e-07},
      // The shared vertex of edges 0 and 1 is the back of edge 0.
      {"shared vertex", 4, {}, {4, 0, 0}, EndPointTag::Located, EdgePlace::Back, 0, 0.0},
      // An interior polyline vertex: segment 0 at tau = 1.
      {"interior polyline vertex", 4, {{1.5, 0, 0}}, {1.5, 0, 0}, EndPointTag::Exact, EdgePlace::Inside, 0, 1.0},
      {"on a later edge", 4, {}, {4, 2.5, 0}, EndPointTag::Exact, EdgePlace::Inside, 1, 0.625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SquareFace f(c.side, c.inner);
    const EndPointLocation r = f.locate(c.p, c.along ? edge_plane() : cross_plane(c.p.x));
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.place, c.place);
    EXPECT_EQ(r.loop_index, 0u);
    EXPECT_EQ(r.edge_index, c.edge);
    EXPECT_DOUBLE_EQ(r.polyline_parameter, c.polyline_parameter);
    if (c.place == EdgePlace::Inside) {
      ASSERT_TRUE(r.exact_point);
      test::expect_near(*r.exact_point, c.exact.value_or(c.p), 1e-12);
    } else {
      EXPECT_FALSE(r.exact_point);
      EXPECT_EQ(r.crossing_cosine, kInf);
    }
  }
}

TEST(LocateEndPoint, ExactStep) {
  const SquareFace f(4);
  // A square crossing of the plane x = 1.5 with the first edge.
  const EndPointLocation r = f.locate({1.5, 0, 0}, cross_plane(1.5));
  ASSERT_EQ(r.tag, EndPointTag::Exact);
  EXPECT_NEAR(r.exact_parameter, 0.375, 1e-12);
  EXPECT_NEAR(r.crossing_cosine, 1.0, 1e-12);
  // The crossing lands within 1e-6 of the edge curve's start, in its
  // parameter and in distance: Front without an exact point.
  const EndPointLocation front = f.locate({1.5, 0, 0}, cross_plane(8e-7));
  EXPECT_EQ(front.tag, EndPointTag::Located);
  EXPECT_EQ(front.place, EdgePlace::Front);
  EXPECT_FALSE(front.exact_point);
  EXPECT_NEAR(front.exact_parameter, 2e-7, 1e-12);
  // 2e-6 from the start, at a parameter of 5e-7 of the edge's 4: inside,
  // at the crossing.
  const EndPointLocation near_front = f.locate({1.5, 0, 0}, cross_plane(2e-6));
  ASSERT_EQ(near_front.tag, EndPointTag::Exact);
  EXPECT_EQ(near_front.place, EdgePlace::Inside);
  test::expect_near(*near_front.exact_point, {2e-6, 0, 0}, 1e-12);
  // The nearest mode takes the edge's point nearest to the reference, with
  // no crossing computed.
  const EndPointLocation nearest = f.locate({1.5, 0, 0}, cross_plane(3.0), true);
  ASSERT_EQ(nearest.tag, EndPointTag::Exact);
  test::expect_near(*nearest.exact_point, {1.5, 0, 0}, 1e-12);
  EXPECT_EQ(nearest.crossing_cosine, kInf);
  // No crossing near the point: failed.
  const geometry::Surface away = test::plane({0, 0, 5}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(f.locate({1.5, 0, 0}, away).tag, EndPointTag::Failed);
}

// An edge lying in the other surface does not cross it (the circle of one
// piece of a ball cut by a plane, on the sphere of another piece): the
// end is the edge's point nearest to the reference where that point lies
// on the surface within the reconcile distance, with a crossing cosine of
// 0 so that a steeper crossing of the other operand's edge wins the
// reconciliation. Farther off, the step fails as before.
TEST(LocateEndPoint, EdgeLyingInTheOtherSurface) {
  const SquareFace f(4);
  for (const double off : {0.0, 5e-7, 5e-6}) {
    SCOPED_TRACE(off);
    const EndPointLocation r = f.locate({1.5, 0, 0}, test::plane({0, 0, -off}, {1, 0, 0}, {0, 1, 0}));
    ASSERT_EQ(r.tag, EndPointTag::Exact);
    EXPECT_EQ(r.place, EdgePlace::Inside);
    test::expect_near(*r.exact_point, {1.5, 0, 0}, 1e-12);
    EXPECT_NEAR(r.exact_parameter, 0.375, 1e-12);
    EXPECT_EQ(r.crossing_cosine, 0.0);
  }
  EXPECT_EQ(f.locate({1.5, 0, 0}, test::plane({0, 0, -1e-4}, {1, 0, 0}, {0, 1, 0})).tag, EndPointTag::Failed);
}

TEST(LocateEndPoint, OffTheLoopsAndOutOfRange) {
  const SquareFace f(4);
  EXPECT_EQ(f.locate({2, 2, 0}, cross_plane(2)).tag, EndPointTag::NotOnLoops);
  const Vertex p(Point3{1, 0, 0});
  EXPECT_EQ(test::fault_text([&] { (void)locate_end_point(f.polygon, f.geometric, 1, p, p, cross_plane(1), false); }),
            "out of bounds access");
}

// Two faces whose first edges run side by side along x, the second offset
// by `offset` in y; R0 inside the first at x = x0, R1 inside the second at
// x = x1 (5e-6 along from 1.5 unless given).
struct EndPair {
  SquareFace a{4};
  SquareFace b{4};
  EndPointLocation r0;
  EndPointLocation r1;

  EndPair(double offset, double x0, double cos0, double cos1, double x1 = kEndPairX1) {
    b.v = test::vertices_at({{0, offset, 0}, {4, offset, 0}, {4, 4, 0}, {0, 4, 0}});
    b.geometric = {{{test::geometric_loop(b.v), LoopStatus::Unknown}}};
    r0 = inside(x0 / 4, {x0, 0, 0}, cos0);
    r1 = inside(x1 / 4, {x1, offset, 0}, cos1);
  }
  static constexpr double kEndPairX1 = 1.500005;

  static EndPointLocation inside(double t, Point3 p, double cosine) {
    EndPointLocation r;
    r.tag = EndPointTag::Exact;
    r.place = EdgePlace::Inside;
    r.exact_point = p;
    r.exact_parameter = t;
    r.crossing_cosine = cosine;
    return r;
  }

  void reconcile() { reconcile_end_locations(r0, r1, a.geometric, 0, b.geometric, 0); }
};

// Where ends of several loop edges lie within the end pass's distance (a
// curve across a sliver of the face shorter than that distance, its two
// ends a hair apart), the pass takes the nearest of them, the first of
// equally near ones: the first end within the distance joined a curve
// meeting the sliver's far end to its near one.
TEST(MatchPolyline, EndPassTakesTheNearestEnd) {
  const double side = 5e-5;
  const auto v = test::vertices_at({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}});
  const PolygonFaceLoops loops{{test::polygon_loop(v), LoopStatus::Unknown}};
  struct Case {
    const char* name;
    Point3 p;
    std::size_t edge;
    EdgePlace place;
  };
  const Case cases[] = {
      {"near the first edge's front", {1e-5, 0, 0}, 0, EdgePlace::Front},
      {"near its back", {4e-5, 0, 0}, 0, EdgePlace::Back},
      {"near the third corner", {4e-5, 4e-5, 0}, 1, EdgePlace::Back},
      {"near the last corner", {1e-5, 4.5e-5, 0}, 2, EdgePlace::Back},
      {"on the shared vertex of the last and first edges", {0, 0, 0}, 0, EdgePlace::Front},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = match_polyline_ends(loops, c.p);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->edge, c.edge);
    EXPECT_EQ(m->place, c.place);
  }
  EXPECT_FALSE(match_polyline_ends(loops, {2.5e-5, 2.5e-5, 1e-4}));
}

// An end whose edge's crossing with the other surface lies past the edge's
// end, where the corner there stands off that surface: the curve leaves the
// face through the corner's other edge, at that edge's crossing within four
// times the crossing reach of the curve's end; it is split there off its
// polyline, and the curve's polygon end moves onto the polyline's point at
// the split. The plane crosses the first edge's line 1e-4 beyond the corner
// (4, 0, 0) and the second edge 2e-4 from it; the curve ends on the plane
// 2e-4 from that crossing, beyond the end pass's distance within which the
// matched corner's edges are asked first. Where the other edge does not
// cross the surface near the corner, the end fails. A plane twenty times
// nearer the corner leaves it 4.5e-6 off, within the on-surface distance:
// an end whose polyline reaches the first edge 2e-4 short of the corner
// (beyond the end pass) still goes onto the other edge's crossing, 1e-5
// from the corner, and where that edge does not cross, the corner stands.
TEST(LocateEndPoint, CrossingPastACornerIsOnTheCornersOtherEdge) {
  const SquareFace f(4);
  const Vertex searched(Point3{3.99995, 0, 0});
  const geometry::Surface plane = test::plane({4.0001, 0, 0}, {-1e-4, 2e-4, 0}, {0, 0, 1});
  const double on = on_surface_distance(1.0);
  const auto located = [&](const geometry::Surface& other, double reach, Point3 end = Point3{4.00009, 2e-5, 0}) {
    const Vertex reference(end);
    return locate_end_point(f.polygon, f.geometric, 0, searched, reference, other, false, kEndMatchDistance, nullptr,
                            0.0, reach, on);
  };
  const EndPointLocation r = located(plane, 1e-4);
  ASSERT_EQ(r.tag, EndPointTag::Exact);
  EXPECT_EQ(r.edge_index, 1u);
  EXPECT_EQ(r.place, EdgePlace::Inside);
  EXPECT_TRUE(r.off_polyline);
  ASSERT_TRUE(r.exact_point);
  test::expect_near(*r.exact_point, {4, 2e-4, 0}, 1e-12);
  ASSERT_TRUE(r.polygon_point);
  test::expect_near(*r.polygon_point, {4, 2e-4, 0}, 1e-12);
  EXPECT_NEAR(r.polyline_parameter, 5e-5, 1e-12);
  // Through the same crossing past the corner, parallel to the second edge.
  EXPECT_EQ(located(test::plane({4.0001, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1e-4, {4.0001, 1e-4, 0}).tag,
            EndPointTag::Failed);

  const Vertex short_of(Point3{3.9998, 0, 0});
  const auto located_near = [&](const geometry::Surface& other, Point3 end) {
    const Vertex reference(end);
    return locate_end_point(f.polygon, f.geometric, 0, short_of, reference, other, false, kEndMatchDistance, nullptr,
                            0.0, 1e-4, on);
  };
  const geometry::Surface near = test::plane({4.000005, 0, 0}, {-5e-6, 1e-5, 0}, {0, 0, 1});
  const EndPointLocation n = located_near(near, {4.0000025, 5e-6, 0});
  ASSERT_EQ(n.tag, EndPointTag::Exact);
  EXPECT_EQ(n.edge_index, 1u);
  EXPECT_EQ(n.place, EdgePlace::Inside);
  ASSERT_TRUE(n.exact_point);
  test::expect_near(*n.exact_point, {4, 1e-5, 0}, 1e-12);
  const EndPointLocation stands = located_near(test::plane({4.000005, 0, 0}, {0, 1, 0}, {0, 0, 1}), {4.000005, 5e-6, 0});
  EXPECT_EQ(stands.tag, EndPointTag::Located);
  EXPECT_EQ(stands.edge_index, 0u);
  EXPECT_EQ(stands.place, EdgePlace::Back);
}

// Four square faces of the plane z = 0 meeting at the origin O, one in each
// quadrant, as faces meet at a ball's pole: each edge out of O bounds two
// faces, and its line runs on past O as the edge across. The plane x / a +
// y / b = -1 (upright) cuts the corner of the third quadrant's face off O,
// crossing the edges along -x and -y at 3e-5 and 4e-5 from it; O stands
// 2.4e-5 off it. A curve the meshes ended beside O in the first quadrant's
// face passed O on its far side: that face's edges meet the plane only on
// their lines past O, inside the edges of the faces beside the corner, and
// its end fails instead of joining O. Ended beside O in the corner's own
// face, it goes onto that face's edge at the crossing; with the first
// quadrant's face alone, no edge runs on past O, and the end joins O as
// before.
TEST(LocateEndPoint, EndAcrossAVertexFromWhereTheCurveCrossesFails) {
  const Vertex o(Point3{0, 0, 0});
  const auto v = test::vertices_at({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0},
                                    {1, -1, 0}});
  // The edges out of O, along +x, +y, -x and -y.
  const GeometricEdge out[] = {test::line_edge(o, v[0]), test::line_edge(o, v[2]), test::line_edge(o, v[4]),
                               test::line_edge(o, v[6])};
  GeometricStore geometric;
  PolygonStore polygon;
  for (std::size_t q = 0; q < 4; ++q) {
    const GeometricEdge& first = out[q];
    const GeometricEdge& last = out[(q + 1) % 4];
    const Vertex& start = v[2 * q];
    const Vertex& corner = v[2 * q + 1];
    const Vertex& end = v[(2 * q + 2) % 8];
    GeometricWire g;
    g.edges = {first, test::line_edge(start, corner), test::line_edge(corner, end), last.inverse()};
    PolygonWire w = test::polygon_loop({o, start, corner, end});
    geometric.push_back({{g, LoopStatus::Unknown}});
    polygon.push_back({{w, LoopStatus::Unknown}});
  }
  const geometry::Surface plane = test::plane({-3e-5, 0, 0}, {3e-5, -4e-5, 0}, {0, 0, 1});
  const auto locate = [&](const GeometricStore& g, const PolygonStore& p, std::size_t face, Point3 at) {
    const Vertex searched(at);
    return locate_end_point(p, g, face, searched, searched, plane, false);
  };
  EXPECT_EQ(locate(geometric, polygon, 0, {2e-6, 2e-6, 0}).tag, EndPointTag::Failed);
  const EndPointLocation right = locate(geometric, polygon, 2, {-3e-5, 1e-7, 0});
  ASSERT_EQ(right.tag, EndPointTag::Exact);
  EXPECT_EQ(right.edge_index, 0u);
  ASSERT_TRUE(right.exact_point);
  test::expect_near(*right.exact_point, {-3e-5, 0, 0}, 1e-12);
  const GeometricStore alone{geometric[0]};
  const PolygonStore alone_polygon{polygon[0]};
  const EndPointLocation joined = locate(alone, alone_polygon, 0, {2e-6, 2e-6, 0});
  EXPECT_EQ(joined.tag, EndPointTag::Located);
  EXPECT_EQ(joined.place, EdgePlace::Front);
  EXPECT_EQ(joined.edge_index, 0u);
}

// The matching passes read a polygon edge's summary instead of its locked
// polyline; whatever the point, they must answer as the polyline itself
// does. Points on, near and just beyond the match tolerances of ends,
// segments and box faces, on a face of several loops.
TEST(MatchPolyline, SummaryAnswersAsThePolyline) {
  const auto v = test::vertices_at({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {2, 3, 0}});
  PolygonWire outer = test::polygon_loop({v[0], v[1], v[2], v[3]});
  outer.edges[0] = PolygonEdge::make(v[0], v[1], PolylineCurve{{{0, 0, 0}, {1.5, 0.2, 0}, {2.5, -0.3, 1e-3}, {4, 0, 0}}});
  PolygonWire inner = test::polygon_loop({v[4], v[5], v[6]});
  inner.edges[1] = PolygonEdge::make(v[5], v[6], PolylineCurve{{{3, 1, 0}, {3, 1, 0}, {2.5, 2, 0}, {2, 3, 0}}});
  const PolygonFaceLoops with{{outer, LoopStatus::Unknown}, {inner, LoopStatus::Unknown}};
  PolygonFaceLoops without = with;
  for (auto& loop : without) {
    for (auto& e : loop.wire.edges) e.summary.reset();
  }
  // And with each loop's reach, which lets the searches pass over a loop.
  PolygonFaceLoops reached = with;
  for (auto& loop : reached) loop.reach = wire_reach(loop.wire);
  std::vector<Point3> probes;
  for (const Point3 base : {Point3{0, 0, 0}, Point3{4, 0, 0}, Point3{1.5, 0.2, 0}, Point3{2.5, -0.3, 1e-3},
                            Point3{2, -0.05, 5e-4}, Point3{3, 1, 0}, Point3{2.5, 2, 0}, Point3{2, 3, 0}}) {
    for (const double d : {0.0, 5e-7, 9.9e-7, 1.01e-6, 2e-6, 9e-5, 1.1e-4}) {
      for (const Vector3 dir : {Vector3{1, 0, 0}, Vector3{0, -1, 0}, Vector3{0, 0, 1}, Vector3{-1, 1, -1}}) {
        probes.push_back(base + dir * d);
      }
    }
  }
  const auto same = [](const std::optional<PolylineMatch>& a, const std::optional<PolylineMatch>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->loop == b->loop && a->edge == b->edge && a->place == b->place && a->parameter == b->parameter);
  };
  for (const Point3& p : probes) {
    SCOPED_TRACE(testing::Message() << "p=(" << p.x << ", " << p.y << ", " << p.z << ")");
    EXPECT_TRUE(same(match_polyline_ends(with, p), match_polyline_ends(without, p)));
    EXPECT_TRUE(same(match_polyline_segments(with, p), match_polyline_segments(without, p)));
    EXPECT_TRUE(same(match_polyline_ends(reached, p), match_polyline_ends(without, p)));
    EXPECT_TRUE(same(match_polyline_segments(reached, p), match_polyline_segments(without, p)));
    EXPECT_TRUE(same(match_polyline_ends(reached, p, 1e-6), match_polyline_ends(without, p, 1e-6)));
  }
  for (const Vertex& x : {v[0], v[2], v[4], v[6], Vertex(Point3{1, 1, 0})}) {
    EXPECT_EQ(first_edge_starting_at(reached, x), first_edge_starting_at(with, x));
  }
}

// A run finer than the end pass's distance matches ends only within its own
// coincidence tolerance, the end of a line where two planes cross within
// the run's tolerance (half that): such a crossing of an edge between one
// and two tolerances from the edge's end splits the edge there (the other
// surface holds the vertex and the end).
TEST(LocateEndPoint, EndPassNoWiderThanTheRun) {
  EXPECT_EQ(end_match_distance(1.0), kEndMatchDistance);
  EXPECT_EQ(end_match_distance(4e-5), 4e-5);
  EXPECT_EQ(planar_end_match_distance(1.0), kEndMatchDistance);
  EXPECT_EQ(planar_end_match_distance(4e-5), 2e-5);
  const SquareFace f(4);
  const struct {
    double x;
    double tau;
    bool at_corner;
    bool planes;
  } cases[] = {{5e-5, 1e-3, true, false}, {5e-5, 1e-3, true, true},  {5e-5, 4e-5, false, false},
               {3e-5, 4e-5, true, false}, {3e-5, 4e-5, false, true}, {1.5e-5, 4e-5, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("x {} tau {} planes {}", c.x, c.tau, c.planes));
    const Vertex searched(Point3{c.x, 0, 0});
    const auto r = locate_end_point(f.polygon, f.geometric, 0, searched, searched, edge_plane(), false,
                                    c.planes ? planar_end_match_distance(c.tau) : end_match_distance(c.tau));
    EXPECT_EQ(r.tag, c.at_corner ? EndPointTag::Located : EndPointTag::Exact);
    EXPECT_EQ(r.place, c.at_corner ? EdgePlace::Front : EdgePlace::Inside);
  }
}

// A point a few 1e-6 off an edge (further than the per-axis segment pass
// takes) is on no loop unless the caller asks for a reach; within it the
// nearest edge takes the point inside, off its polyline, and the exact step
// finds the edge's point nearest to it, in the crossing mode too: there the
// other face's plane may run nearly along the edge (0.9 in 1e5 off it, as
// a box's copy turned by a few 1e-5 rad does), and its crossing with the
// edge lies far along the edge. Beyond the reach it stays off.
TEST(LocateEndPoint, SegmentReachTakesAPointBesideAnEdge) {
  struct Case {
    const char* name;
    Point3 p;
    double reach;
    bool nearest;
    bool along;
    EndPointTag tag;
  };
  const Case cases[] = {
      {"4e-6 off, no reach", {1, -4e-6, 0}, 0.0, true, false, EndPointTag::NotOnLoops},
      {"4e-6 off, reach 1e-4", {1, -4e-6, 0}, 1e-4, true, false, EndPointTag::Exact},
      {"4e-6 off and 1e-6 above, reach 1e-4", {1, -4e-6, 1e-6}, 1e-4, true, false, EndPointTag::Exact},
      {"2e-4 off, reach 1e-4", {1, -2e-4, 0}, 1e-4, true, false, EndPointTag::NotOnLoops},
      {"4e-6 off, crossing mode", {1, -4e-6, 0}, 1e-4, false, false, EndPointTag::Exact},
      {"4e-6 off, crossing a plane along the edge", {1, -4e-6, 0}, 1e-4, false, true, EndPointTag::Exact},
      {"4e-6 off, no reach, crossing mode", {1, -4e-6, 0}, 0.0, false, true, EndPointTag::NotOnLoops},
  };
  const SquareFace f(4);
  // Through (1, -4e-6, 0), rising 0.9e-5 along x: it meets the edge y = 0
  // at x = 1 + 4e-6 / 0.9e-5, about 1.44.
  const geometry::Surface along = test::plane({1, -4e-6, 0}, {1, 0.9e-5, 0}, {0, 0, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vertex searched(c.p);
    const auto r = locate_end_point(f.polygon, f.geometric, 0, searched, searched,
                                    c.along ? along : cross_plane(c.p.x), c.nearest, kEndMatchDistance, nullptr,
                                    c.reach);
    ASSERT_EQ(r.tag, c.tag);
    if (c.tag != EndPointTag::Exact) continue;
    EXPECT_TRUE(r.off_polyline);
    EXPECT_EQ(r.place, EdgePlace::Inside);
    EXPECT_EQ(r.edge_index, 0u);
    ASSERT_TRUE(r.exact_point);
    EXPECT_NEAR(core::distance(*r.exact_point, Point3{1, 0, 0}), 0.0, 1e-12);
  }
  // On the edge the per-axis pass answers first, on the polyline.
  const Vertex on(Point3{1, 0, 0});
  const auto r = locate_end_point(f.polygon, f.geometric, 0, on, on, cross_plane(1), true, kEndMatchDistance,
                                  nullptr, 1e-4);
  EXPECT_EQ(r.tag, EndPointTag::Exact);
  EXPECT_FALSE(r.off_polyline);
}

// The on-segment pass takes a point within its nearness per axis of a
// segment, and the boxes it passes over an edge or a loop by must not rule
// out what it takes: the square's first edge runs along x, so its box and
// the loop's are flat across y and z, and an end 5e-6 beside the edge
// (within a run's nearness of 1e-5) lay outside both by more than their old
// fixed margin of 2e-6: on no loop, as no face without the boxes answers.
TEST(LocateEndPoint, SegmentNearnessReachesPastTheEdgesBox) {
  struct Case {
    const char* name;
    Point3 p;
    double near;
    EndPointTag tag;
  };
  const Case cases[] = {
      {"5e-6 across y, nearness 1e-6", {1, -5e-6, 0}, 1e-6, EndPointTag::NotOnLoops},
      {"5e-6 across y, nearness 1e-5", {1, -5e-6, 0}, 1e-5, EndPointTag::Exact},
      {"9e-6 off the face's plane, nearness 1e-5", {1, 0, 9e-6}, 1e-5, EndPointTag::Exact},
      {"9e-6 across both, nearness 1e-5", {1, 9e-6, -9e-6}, 1e-5, EndPointTag::Exact},
      {"1.1e-5 across y, nearness 1e-5", {1, -1.1e-5, 0}, 1e-5, EndPointTag::NotOnLoops},
      {"2.4e-6 across y, nearness 2.5e-6", {1, -2.4e-6, 0}, 2.5e-6, EndPointTag::Exact},
  };
  SquareFace boxed(4);
  for (auto& loop : boxed.polygon[0]) loop.reach = wire_reach(loop.wire);
  SquareFace open(4);
  for (auto& loop : open.polygon[0]) {
    for (auto& e : loop.wire.edges) e.summary.reset();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vertex searched(c.p);
    for (const SquareFace* f : {&boxed, &open}) {
      const auto r = locate_end_point(f->polygon, f->geometric, 0, searched, searched, cross_plane(c.p.x), false,
                                      kEndMatchDistance, nullptr, 0.0, kInf, on_surface_distance(1.0), c.near);
      ASSERT_EQ(r.tag, c.tag);
      if (c.tag != EndPointTag::Exact) continue;
      EXPECT_EQ(r.edge_index, 0u);
      EXPECT_EQ(r.place, EdgePlace::Inside);
      EXPECT_FALSE(r.off_polyline);
      EXPECT_EQ(r.polyline_reach, c.near);
    }
  }
}

// An end on an edge near its end whose crossing with the other surface lies
// past the edge's end: the other face's plane runs 1e-7 off the edge's
// direction 1e-6 beside it (two faces of a box and its copy turned by 1e-7
// rad), and the crossing search lands 10 along the edge's line, past its
// end, which the end snap took for the edge's end: the vertex there was
// moved onto the new curve's end 0.01 away. At or past an end and beyond
// the crossing reach, the end is split into the edge at its nearest point
// where that point lies on the other surface within the surface reach; a
// crossing within the reach, or inside the edge, stands, and so does one at
// or past the end of an edge that leaves the surface there while the end
// lies on the surface within the surface reach: a plane crossing the
// edge's line 1e-3 past its end at 2e-3 rad (a ball passing just beyond a
// box's corner, the edge's point nearest to the curve's end 2.2e-5 off it,
// its end 2e-6). A crossing so far past the end that the end stands off
// the surface by more than the surface reach (a plane across the edge's
// line 0.5 beyond it, or the plane along the edge held to a surface reach
// finer than its 1e-6) is not where the curve meets the boundary, and the
// end fails.
TEST(LocateEndPoint, CrossingPastTheEdgesEndIsItsNearestPoint) {
  struct Case {
    const char* name;
    geometry::Surface other;
    double reach;
    double surface_reach;
    EndPointTag tag;
    EdgePlace place;
    Point3 expected;
  };
  const Point3 p{3.99, 0, 0};
  const geometry::Surface along = test::plane({3.99, -1e-6, 0}, {1, 1e-7, 0}, {0, 0, 1});
  const geometry::Surface beyond = test::plane({4.001, 0, 0}, {1, 0.002, 0}, {0, 0, 1});
  const double on = on_surface_distance(1.0);
  const Case cases[] = {
      {"along the edge, reach 1e-4", along, 1e-4, on, EndPointTag::Exact, EdgePlace::Inside, p},
      {"along the edge, surface reach 1e-7", along, 1e-4, 1e-7, EndPointTag::Failed, EdgePlace::Back, {4, 0, 0}},
      {"just beyond the end at a small angle", beyond, 1e-4, on, EndPointTag::Located, EdgePlace::Back, {4, 0, 0}},
      {"past the end 0.51 away, reach 1e-4", cross_plane(4.5), 1e-4, on, EndPointTag::Failed, EdgePlace::Front,
       {4, 0, 0}},
      {"past the end 0.51 away, reach 1", cross_plane(4.5), 1.0, on, EndPointTag::Failed, EdgePlace::Front, {4, 0, 0}},
      {"on the edge 0.49 away, reach 1e-4", cross_plane(3.5), 1e-4, on, EndPointTag::Exact, EdgePlace::Inside,
       {3.5, 0, 0}},
  };
  const SquareFace f(4);
  const Vertex searched(p);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = locate_end_point(f.polygon, f.geometric, 0, searched, searched, c.other, false, kEndMatchDistance,
                                    nullptr, 0.0, c.reach, c.surface_reach);
    ASSERT_EQ(r.tag, c.tag);
    if (c.tag == EndPointTag::Failed) continue;
    EXPECT_EQ(r.place, c.place);
    EXPECT_EQ(r.edge_index, 0u);
    if (c.tag != EndPointTag::Exact) continue;
    ASSERT_TRUE(r.exact_point);
    EXPECT_NEAR(core::distance(*r.exact_point, c.expected), 0.0, 1e-9);
  }
}

// The reach looks at the face's own boundary only: a point 4e-6 beside a
// curve cut into the face (here the first edge made an intersection curve)
// and far from the other edges is on no loop; beside a boundary edge of the
// same face it is taken.
TEST(LocateEndPoint, SegmentReachPassesOverCurvesCutIntoTheFace) {
  SquareFace f(4);
  auto& cut = f.geometric[0][0].wire.edges[0];
  const geometry::Surface top = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const geometry::Surface wall = test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  cut = GeometricEdge::make(cut.vertices[0], cut.vertices[1],
                            BooleanCurve(IntersectionCurve{top, wall, PolylineCurve{{{0, 0, 0}, {4, 0, 0}}}}));
  for (const bool beside_cut : {true, false}) {
    SCOPED_TRACE(beside_cut ? "beside the cut-in curve" : "beside the boundary");
    const Point3 p = beside_cut ? Point3{1, -4e-6, 0} : Point3{4 + 4e-6, 1, 0};
    const Vertex searched(p);
    const auto r = locate_end_point(f.polygon, f.geometric, 0, searched, searched, cross_plane(p.x), true,
                                    kEndMatchDistance, nullptr, 1e-4);
    EXPECT_EQ(r.tag, beside_cut ? EndPointTag::NotOnLoops : EndPointTag::Exact);
  }
}

// An end inside the face beside its boundary, where the curve crossed the
// other face's boundary: it goes onto this face's boundary where the edge
// beside it crosses the other surface within the reach (1e-4) of the end,
// inside the edge, off its polyline; onto the edge's vertex where the
// crossing lands on it; elsewhere it stays inside the face. The other
// surface is a plane across the first edge (x = a) or one parallel to it
// below the face (no crossing).
TEST(LocateEndBesideBoundary, OnTheBoundaryWhereItCrossesTheOtherSurface) {
  struct Case {
    const char* name;
    Point3 p;
    // The plane x = cross, or none for the plane parallel to the edge.
    std::optional<double> cross;
    EndPointTag tag;
  };
  const Case cases[] = {
      {"5e-5 beside the edge, crossing 6.4e-5 away", {1.5, 5e-5, 0}, 1.50004, EndPointTag::Exact},
      {"5e-5 beside the edge, crossing 3e-4 away", {1.5, 5e-5, 0}, 1.5003, EndPointTag::NotOnLoops},
      {"2e-4 beside the edge", {1.5, 2e-4, 0}, 1.5, EndPointTag::NotOnLoops},
      {"no crossing", {1.5, 5e-5, 0}, std::nullopt, EndPointTag::NotOnLoops},
      // The edge crosses the plane at its first vertex, the face's corner.
      {"crossing at the corner", {5e-5, 3e-5, 0}, 5e-7, EndPointTag::Located},
  };
  constexpr double kReach = 1e-4;
  const SquareFace f(4);
  const geometry::Surface parallel = test::plane({0, -1e-5, 0}, {1, 0, 0}, {0, 0, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = locate_end_beside_boundary(f.polygon, f.geometric, 0, c.p, c.p,
                                              c.cross ? cross_plane(*c.cross) : parallel, kReach);
    ASSERT_EQ(r.tag, c.tag);
    if (c.tag == EndPointTag::NotOnLoops) continue;
    EXPECT_EQ(r.edge_index, 0u);
    if (c.tag == EndPointTag::Located) {
      EXPECT_EQ(r.place, EdgePlace::Front);
      EXPECT_FALSE(r.exact_point);
      continue;
    }
    EXPECT_EQ(r.place, EdgePlace::Inside);
    EXPECT_TRUE(r.off_polyline);
    EXPECT_EQ(r.polyline_reach, kReach);
    EXPECT_DOUBLE_EQ(r.polyline_parameter, c.p.x / 4);
    ASSERT_TRUE(r.exact_point);
    test::expect_near(*r.exact_point, {*c.cross, 0, 0}, 1e-12);
    EXPECT_NEAR(r.crossing_cosine, 1.0, 1e-12);
  }
}

TEST(ReconcileEndLocations, SteeperCrossingWins) {
  EndPair p(5e-6, 1.5, 0.9, 0.1);
  p.reconcile();
  EXPECT_EQ(p.r0.exact_point, (Point3{1.5, 0, 0}));
  EXPECT_EQ(p.r1.exact_point, (Point3{1.5, 0, 0}));
  EXPECT_NEAR(p.r1.exact_parameter, 0.375, 1e-12);
  EXPECT_EQ(p.r1.tag, EndPointTag::Exact);

  EndPair q(5e-6, 1.5, 0.1, 0.9);
  q.reconcile();
  EXPECT_EQ(q.r0.exact_point, (Point3{1.500005, 5e-6, 0}));
  EXPECT_EQ(q.r1.exact_point, (Point3{1.500005, 5e-6, 0}));
  // A crossing at a grazing angle (cosine below 0.02), or an edge lying in
  // the other surface (cosine 0, no crossing of its own), gives way to the
  // firm point however far along it lies.
  for (const double grazing : {0.0, 0.01}) {
    SCOPED_TRACE(grazing);
    EndPair along(5e-6, 1.5, 0.9, grazing, 1.5002);
    along.reconcile();
    EXPECT_EQ(along.r1.exact_point, (Point3{1.5, 0, 0}));
  }
}

TEST(ReconcileEndLocations, LeftAlone) {
  struct Case {
    const char* name;
    double offset;
    double cos0;
    double cos1;
    double x1;
  };
  const Case cases[] = {
      {"projection too far", 2e-5, 0.9, 0.0, EndPair::kEndPairX1},
      {"no crossing computed on either", 5e-6, kInf, kInf, EndPair::kEndPairX1},
      // Each edge's own crossing, 2e-4 apart along the curve, though the
      // firm one projects within 5e-6 of the other edge: the curve crosses
      // the two boundaries apart, and both stay for the stretch between.
      {"crossings apart", 5e-6, 0.9, 0.1, 1.5002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndPair p(c.offset, 1.5, c.cos0, c.cos1, c.x1);
    p.reconcile();
    EXPECT_EQ(p.r1.exact_point, (Point3{c.x1, c.offset, 0}));
    EXPECT_EQ(p.r0.exact_point, (Point3{1.5, 0, 0}));
  }
  // Points that agree within 1e-6 stay as they are.
  EndPair close(5e-7, 1.5, 0.9, 0.1);
  close.r1.exact_point = Point3{1.5, 5e-7, 0};
  close.reconcile();
  EXPECT_EQ(close.r1.exact_point, (Point3{1.5, 5e-7, 0}));
}

TEST(ReconcileEndLocations, MovesToAnEdgeEnd) {
  // The firm point projects within 1e-6 of the flatter edge's start.
  EndPair p(5e-6, 8e-7, 0.9, 0.1, 3e-6);
  p.reconcile();
  EXPECT_EQ(p.r1.place, EdgePlace::Front);
  EXPECT_EQ(p.r1.tag, EndPointTag::Located);
  EXPECT_FALSE(p.r1.exact_point);
  // A location at a vertex (no crossing, cosine +infinity) is the firm one:
  // the other moves onto that vertex's point, here the end of its edge.
  EndPair v(5e-6, 1.5, 0.9, 0.1);
  v.r0 = EndPointLocation{};
  v.r0.tag = EndPointTag::Located;
  v.r0.place = EdgePlace::Back;
  v.r0.edge_index = 3;  // D -> A: its back is A = (0, 0, 0)
  v.reconcile();
  EXPECT_EQ(v.r1.place, EdgePlace::Front);
  EXPECT_EQ(v.r1.tag, EndPointTag::Located);
}

}  // namespace
}  // namespace lv::boolean
