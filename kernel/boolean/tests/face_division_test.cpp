#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/face_division.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

constexpr double kDivisionTol = 0.01;

const geometry::Surface& floor_plane() {
  static const geometry::Surface s = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  return s;
}

GeometricFaceLoops loops_of(std::vector<std::pair<GeometricWire, LoopStatus>> wires) {
  GeometricFaceLoops out;
  for (auto& [w, s] : wires) out.push_back({std::move(w), s});
  return out;
}

double area_of(const BooleanFace& f) {
  PolylineCache cache;
  double sum = 0;
  for (const auto& w : f.boundaries) sum += uv_signed_area(*parameter_polyline(f.surface(), w, cache, kDivisionTol));
  return sum;
}

TEST(SplitWireAtRepeatedVertices, FigureEight) {
  // Two triangles through the shared vertex c: c a b c d e c.
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}});
  GeometricWire w;
  for (const auto& [i, j] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}) {
    w.edges.push_back(test::line_edge(v[i], v[j]));
  }
  const auto parts = split_wire_at_repeated_vertices(w);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].edges.size(), 3u);
  EXPECT_EQ(parts[0].edges[0].identity(), w.edges[0].identity());
  EXPECT_EQ(parts[1].edges[0].identity(), w.edges[3].identity());
  const auto square = test::geometric_loop(test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  ASSERT_EQ(split_wire_at_repeated_vertices(square).size(), 1u);
}

TEST(DivideFaces, KeepReplaceDivide) {
  const auto outer = test::vertices_at({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const auto inner = test::vertices_at({{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}});
  const GeometricWire boundary = test::geometric_loop(outer);
  const GeometricWire ring = test::geometric_loop(inner);
  std::vector<BooleanFace> faces;
  for (int i = 0; i < 3; ++i) faces.emplace_back(std::vector<GeometricWire>{boundary}, floor_plane(), true);
  GeometricStore store{
      loops_of({{boundary, LoopStatus::Unknown}}),
      loops_of({{boundary, LoopStatus::Unknown}, {wire_inverse(ring), LoopStatus::Unknown}}),
      loops_of({{boundary, LoopStatus::Or}, {wire_inverse(ring), LoopStatus::Or}, {ring, LoopStatus::And}}),
  };
  const auto r = divide_faces(faces, store, {}, kDivisionTol);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->faces.size(), 4u);
  // Kept: the same face.
  EXPECT_EQ(r->faces[0].identity(), faces[0].identity());
  EXPECT_EQ(r->status.at(faces[0].identity()), FaceStatus::Undecided);
  // Replaced: a new face from its loops, with its parent.
  EXPECT_NE(r->faces[1].identity(), faces[1].identity());
  EXPECT_EQ(r->faces[1].boundaries.size(), 2u);
  EXPECT_EQ(r->parents.at(r->faces[1].identity()), faces[1].identity());
  EXPECT_EQ(r->status.at(r->faces[1].identity()), FaceStatus::Undecided);
  // Divided: the ring outside (Or) with its hole, the square inside (And).
  EXPECT_EQ(r->faces[2].boundaries.size(), 2u);
  EXPECT_EQ(r->status.at(r->faces[2].identity()), FaceStatus::Or);
  EXPECT_NEAR(area_of(r->faces[2]), 100 - 16, 1e-9);
  EXPECT_EQ(r->faces[3].boundaries.size(), 1u);
  EXPECT_EQ(r->status.at(r->faces[3].identity()), FaceStatus::And);
  EXPECT_NEAR(area_of(r->faces[3]), 16, 1e-9);
  // Both pieces of the divided face have it as their parent.
  EXPECT_EQ(r->parents.at(r->faces[2].identity()), faces[2].identity());
  EXPECT_EQ(r->parents.at(r->faces[3].identity()), faces[2].identity());
  EXPECT_EQ(r->status.size(), 4u);
}

TEST(DivideOneFace, NegligibleLoopsAndStrayHoles) {
  const auto outer = test::vertices_at({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const GeometricWire boundary = test::geometric_loop(outer);
  const BooleanFace face({boundary}, floor_plane(), true);
  // A loop of area 1e-8 (under tol^2 = 1e-4) vanishes; so does a hole lying
  // outside every outer boundary.
  const GeometricWire tiny = test::geometric_loop(test::vertices_at({{5, 5, 0}, {5.0001, 5, 0}, {5.0001, 5.0001, 0}, {5, 5.0001, 0}}));
  const GeometricWire stray =
      wire_inverse(test::geometric_loop(test::vertices_at({{20, 0, 0}, {21, 0, 0}, {21, 1, 0}, {20, 1, 0}})));
  const auto pieces = divide_one_face(
      face, loops_of({{boundary, LoopStatus::Or}, {tiny, LoopStatus::And}, {stray, LoopStatus::Or}}), {}, kDivisionTol,
      make_bridge_line);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_EQ((*pieces)[0].first.boundaries.size(), 1u);
  EXPECT_EQ((*pieces)[0].second, FaceStatus::Or);
  // Only negligible loops: no pieces at all.
  const auto none = divide_one_face(face, loops_of({{tiny, LoopStatus::And}}), {}, kDivisionTol, make_bridge_line);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(DivideOneFace, HoleGoesToTheInnermostOuterBoundary) {
  const BooleanFace face({test::geometric_loop(test::vertices_at({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}))},
                         floor_plane(), true);
  const GeometricWire big = face.boundaries[0];
  const GeometricWire middle = test::geometric_loop(test::vertices_at({{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}}));
  const GeometricWire hole =
      wire_inverse(test::geometric_loop(test::vertices_at({{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}})));
  const auto pieces = divide_one_face(
      face, loops_of({{big, LoopStatus::Or}, {middle, LoopStatus::And}, {hole, LoopStatus::And}}), {}, kDivisionTol,
      make_bridge_line);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_EQ((*pieces)[0].first.boundaries.size(), 1u);
  EXPECT_EQ((*pieces)[1].first.boundaries.size(), 2u);
  EXPECT_NEAR(area_of((*pieces)[1].first), 36 - 4, 1e-9);
}

TEST(BridgeTouchingWires, LoopTouchingTheBoundary) {
  // The boundary passes through m = (5, 0); a triangle region hangs from m
  // into the face: the outer region's wires touch at m and are bridged.
  const auto v = test::vertices_at({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const GeometricWire boundary = test::geometric_loop(v);
  const auto t = test::vertices_at({{7, 3, 0}, {3, 3, 0}});
  GeometricWire triangle;  // m -> (7, 3) -> (3, 3) -> m, counter-clockwise
  triangle.edges = {test::line_edge(v[1], t[0]), test::line_edge(t[0], t[1]), test::line_edge(t[1], v[1])};
  const BooleanFace face({boundary}, floor_plane(), true);
  EXPECT_TRUE(touching_vertex(boundary, wire_inverse(triangle)));
  EXPECT_FALSE(touching_vertex(triangle, wire_inverse(triangle)));
  const auto pieces = divide_one_face(
      face, loops_of({{boundary, LoopStatus::Or}, {wire_inverse(triangle), LoopStatus::Or}, {triangle, LoopStatus::And}}),
      {}, kDivisionTol, make_bridge_line);
  ASSERT_TRUE(pieces);
  double or_area = 0;
  int or_faces = 0;
  int and_faces = 0;
  for (const auto& [f, s] : *pieces) {
    EXPECT_EQ(f.boundaries.size(), 1u);
    if (s == FaceStatus::Or) {
      ++or_faces;
      or_area += area_of(f);
    } else {
      ++and_faces;
      EXPECT_NEAR(area_of(f), 6, 1e-9);
    }
  }
  EXPECT_EQ(or_faces, 2);
  EXPECT_EQ(and_faces, 1);
  EXPECT_NEAR(or_area, 100 - 6, 1e-9);
  // Touching wires of opposite known statuses cannot be bridged.
  const auto clash = divide_one_face(
      face, loops_of({{boundary, LoopStatus::Or}, {wire_inverse(triangle), LoopStatus::And}}), {}, kDivisionTol,
      make_bridge_line);
  EXPECT_FALSE(clash);
}

// A region bridged into loops that are all negligible lets go of its
// bridge, whose points the face's polyline cache keeps: the next region's
// bridge, made just after, must not read them as its own. The sliver is a
// unit square with a hole touching it at a corner and filling it but for
// 3 w - 2 w^2, just over tol^2 = 1e-4 (so the hole is not taken for the
// square walked the other way); any bridge parts it into two loops of at
// most 2.5 w, each under tol^2. The next region is
// LoopTouchingTheBoundary's, 10 to the right.
TEST(DivideOneFace, BridgeOfADroppedRegionLeavesNoPointsForTheNext) {
  constexpr double w = 3.5e-5;
  constexpr double a = 1 - w;
  const auto s = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const auto h = test::vertices_at({{w, a, 0}, {a, a, 0}, {a, w, 0}});
  const GeometricWire sliver_outer = test::geometric_loop(s);
  GeometricWire sliver_hole;  // clockwise from the corner
  sliver_hole.edges = {test::line_edge(s[0], h[0]), test::line_edge(h[0], h[1]), test::line_edge(h[1], h[2]),
                       test::line_edge(h[2], s[0])};
  const auto v = test::vertices_at({{10, 0, 0}, {15, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0}});
  const GeometricWire boundary = test::geometric_loop(v);
  const auto t = test::vertices_at({{17, 3, 0}, {13, 3, 0}});
  GeometricWire triangle;
  triangle.edges = {test::line_edge(v[1], t[0]), test::line_edge(t[0], t[1]), test::line_edge(t[1], v[1])};
  // The bridge (10, 0) - (13, 3) cuts off the triangle (10, 0) (15, 0)
  // (13, 3); this hole lies just outside it, but inside that triangle's
  // loop placed with the dead bridge's points, which end at (1, 0).
  const GeometricWire hole =
      wire_inverse(test::geometric_loop(test::vertices_at({{10.9, 1.9, 0}, {11.1, 1.9, 0}, {11.1, 2.1, 0}, {10.9, 2.1, 0}})));
  const BooleanFace face({test::geometric_loop(test::vertices_at({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}))},
                         floor_plane(), true);
  // Run more than once: a freed cell's address comes back only some of the
  // time, whatever the allocator.
  for (int run = 0; run < 8; ++run) {
    const auto pieces = divide_one_face(face,
                                        loops_of({{sliver_outer, LoopStatus::Or},
                                                  {sliver_hole, LoopStatus::Or},
                                                  {boundary, LoopStatus::Or},
                                                  {wire_inverse(triangle), LoopStatus::Or},
                                                  {triangle, LoopStatus::And},
                                                  {hole, LoopStatus::Or}}),
                                        {}, kDivisionTol, make_bridge_line);
    ASSERT_TRUE(pieces);
    std::multiset<std::pair<std::size_t, double>> shapes;  // boundaries, area (rounded to 1e-6)
    for (const auto& [f, status] : *pieces) shapes.insert({f.boundaries.size(), std::round(area_of(f) * 1e6) / 1e6});
    const std::multiset<std::pair<std::size_t, double>> expected{{1, 6}, {2, 100 - 6 - 7.5 - 0.04}, {1, 7.5}};
    EXPECT_EQ(shapes, expected);
  }
}

// The first touching pair as the walk over every pair finds it, over sets
// of unit squares on a grid: squares meeting at a corner touch, squares
// sharing a side do not (touching_vertex refuses wires with an edge in
// common), for sets below and above the size where pairs are looked for
// through the vertices.
TEST(FirstTouchingPair, AsEveryPairInOrder) {
  std::map<std::pair<int, int>, Vertex> grid;
  const auto corner = [&](int x, int y) -> Vertex {
    const auto [it, added] = grid.try_emplace({x, y}, Point3{static_cast<double>(x), static_cast<double>(y), 0});
    return it->second;
  };
  std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, GeometricEdge> sides;
  const auto side = [&](std::pair<int, int> a, std::pair<int, int> b) -> GeometricEdge {
    if (const auto it = sides.find({b, a}); it != sides.end()) return it->second.inverse();
    const auto it = sides.find({a, b});
    if (it != sides.end()) return it->second;
    const Vertex va = corner(a.first, a.second);
    const Vertex vb = corner(b.first, b.second);
    return sides.emplace(std::pair{a, b}, GeometricEdge::make(va, vb, BooleanCurve(geometry::Curve{geometry::Line{
                                                                        va.point(), vb.point()}})))
        .first->second;
  };
  const auto square = [&](int x, int y) {
    StatusWire w;
    const std::pair<int, int> c[] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
    for (int k = 0; k < 4; ++k) w.wire.edges.push_back(side(c[k], c[(k + 1) % 4]));
    return w;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> squares;
  };
  const Case cases[] = {
      {"none touch", {{0, 0}, {2, 0}, {4, 0}, {0, 2}, {2, 2}, {4, 2}, {0, 4}, {2, 4}, {4, 4}, {6, 6}}},
      {"side by side, then corners", {{0, 0}, {1, 0}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {12, 12}, {20, 0}}},
      {"the last two meet", {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {14, 0}, {20, 0}, {21, 1}}},
      {"first with a later one", {{0, 0}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {1, 1}}},
      {"few, meeting", {{0, 0}, {1, 1}, {2, 2}}},
      {"few, apart", {{0, 0}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StatusWire> wires;
    for (const auto& [x, y] : c.squares) wires.push_back(square(x, y));
    std::optional<std::pair<std::size_t, std::size_t>> expected;
    std::optional<Vertex> expected_at;
    for (std::size_t i = 0; i < wires.size() && !expected; ++i) {
      for (std::size_t j = i + 1; j < wires.size() && !expected; ++j) {
        if (const auto t = touching_vertex(wires[i].wire, wires[j].wire)) {
          expected = std::pair{i, j};
          expected_at = *t;
        }
      }
    }
    Vertex at(Point3{-1, -1, -1});
    const auto found = first_touching_pair(wires, &at);
    ASSERT_EQ(found, expected);
    if (expected_at) { EXPECT_TRUE(at.same(*expected_at)); }
  }
}

TEST(ParameterPolyline, FaultsAndFailures) {
  PolylineCache cache;
  EXPECT_EQ(test::fault_text([&] { (void)parameter_polyline(floor_plane(), GeometricWire{}, cache, kDivisionTol); }),
            "a wire without edges");
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// On a cylinder side over an arc the parameters come in closed form: the
// same as the searches give (within their last step), for points on the
// side, at its arc's ends, a rounding beyond them, and off it (where the
// searches run: the nearest point within reach).
TEST(ParameterPolyline, CylinderSideAsTheSearches) {
  geometry::Surface side;
  for (const auto& f : test::faces_of(*modeling::make_cylinder({5, -3, 0}, {0, 0, 1}, 2, 10))) {
    if (std::holds_alternative<geometry::NurbsSurface>(f.surface())) {
      side = f.surface();
      break;
    }
  }
  const auto& nurbs = std::get<geometry::NurbsSurface>(side);
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(nurbs);
  const auto at = [&](double fu, double fv, double out) {
    const double u = ur.first + fu * (ur.second - ur.first);
    const double v = vr.first + fv * (vr.second - vr.first);
    return geometry::surface_subs(side, u, v) + geometry::surface_normal(side, u, v) * out;
  };
  const std::vector<Point3> points{at(0, 0.1, 0),   at(0.3, 0.2, 1e-7), at(0.6, 0.9, 0),
                                   at(1, 0.5, 0),   at(0.8, 0.5, 3e-3), at(1e-12, 0.7, 0)};
  PolylineCache cache;
  const auto p = parameter_polyline(side, test::geometric_loop(test::vertices_at(points)), cache, kDivisionTol);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), points.size() + 1);
  geometry::SurfaceHint hint;
  for (std::size_t i = 0; i <= points.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i);
    const Point3 q = points[i % points.size()];
    auto uv = geometry::surface_search_parameter(side, q, hint, 100);
    if (!uv) uv = geometry::surface_search_nearest_parameter(side, q, hint, 100);
    ASSERT_TRUE(uv);
    EXPECT_NEAR((*p)[i].x, uv->first, 1e-9);
    EXPECT_NEAR((*p)[i].y, uv->second, 1e-9);
    hint = uv;
  }
}

// On a plane the parameters come from its frame taken once per wire: the
// same bits as the searches give, for points on the plane, within the exact
// search's reach of it, off it where only the nearest search answers, and
// too far off (no polyline); on planes square to the axes, slanted with
// uneven sides far from the origin, and degenerate (no answer at all).
TEST(ParameterPolyline, PlaneAsTheSearches) {
  struct Case {
    const char* name;
    Point3 o, p, q;
    double off;  // how far the middle division point of the first edge lies off the plane
  };
  const Case cases[] = {
      {"square on the axes", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0},
      {"square, a rounding off", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3e-7},
      {"slanted far away", {1e3, -2e3, 5e2}, {1e3 + 3.1, -2e3 + 0.4, 5e2 - 1.7}, {1e3 - 0.2, -2e3 + 2.9, 5e2 + 0.6}, 0.0},
      {"slanted, within the exact reach", {1e3, -2e3, 5e2}, {1e3 + 3.1, -2e3 + 0.4, 5e2 - 1.7},
       {1e3 - 0.2, -2e3 + 2.9, 5e2 + 0.6}, 9e-7},
      {"slanted, only the nearest search", {1e3, -2e3, 5e2}, {1e3 + 3.1, -2e3 + 0.4, 5e2 - 1.7},
       {1e3 - 0.2, -2e3 + 2.9, 5e2 + 0.6}, 4e-6},
      {"slanted, beyond reach", {1e3, -2e3, 5e2}, {1e3 + 3.1, -2e3 + 0.4, 5e2 - 1.7},
       {1e3 - 0.2, -2e3 + 2.9, 5e2 + 0.6}, 0.5},
      {"degenerate", {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::Surface plane = geometry::Plane{c.o, c.p, c.q};
    const core::Vector3 a = c.p - c.o;
    const core::Vector3 b = c.q - c.o;
    const core::Vector3 ab = core::cross(a, b);
    const core::Vector3 n = core::magnitude(ab) > 0.0 ? ab / core::magnitude(ab) : core::Vector3{0, 0, 1};
    const auto at = [&](double u, double v, double w = 0.0) { return c.o + a * u + b * v + n * w; };
    const GeometricWire wire = test::geometric_loop(test::vertices_at({at(0.1, 0.2), at(2.3, 0.4), at(1.7, 1.9), at(0.3, 1.1)}));
    PolylineCache given;
    for (std::size_t e = 0; e < wire.edges.size(); ++e) {
      const Point3 s0 = wire.edges[e].vertices[0].point();
      const Point3 s1 = wire.edges[e].vertices[1].point();
      std::vector<Point3> points;
      for (int i = 0; i <= 4; ++i) points.push_back(s0 + (s1 - s0) * (i / 4.0) + n * (e == 0 && i == 2 ? c.off : 0.0));
      given[wire.edges[e].identity()] = points;
    }
    std::optional<std::vector<core::Point2>> expected = std::vector<core::Point2>{};
    std::vector<Point3> walked{wire.edges.front().front().point()};
    for (const GeometricEdge& e : wire.edges) {
      const auto& points = given.at(e.identity());
      walked.insert(walked.end(), points.begin() + 1, points.end());
    }
    for (const Point3& x : walked) {
      auto uv = geometry::surface_search_parameter(plane, x, std::nullopt, 100);
      if (!uv) {
        uv = geometry::surface_search_nearest_parameter(plane, x, std::nullopt, 100);
        if (uv && !(core::distance(geometry::surface_subs(plane, uv->first, uv->second), x) <= 10 * kDivisionTol * 1e-3)) {
          uv.reset();
        }
      }
      if (!uv) {
        expected.reset();
        break;
      }
      expected->push_back({uv->first, uv->second});
    }
    PolylineCache cache = given;
    const auto got = parameter_polyline(plane, wire, cache, kDivisionTol * 1e-3);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!got) continue;
    ASSERT_EQ(got->size(), expected->size());
    for (std::size_t k = 0; k < got->size(); ++k) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>((*got)[k].x), std::bit_cast<std::uint64_t>((*expected)[k].x)) << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>((*got)[k].y), std::bit_cast<std::uint64_t>((*expected)[k].y)) << k;
    }
  }
}

// Kept side parameters answer as the closed form and the searches do: wires
// of one cylinder face sharing edges both ways round (the division points
// given, on the side and a little off it, where the hinted searches answer
// and nothing is kept) have the same polylines, bit for bit, whichever wire
// comes first.
TEST(ParameterPolyline, KeptSideParametersGiveTheSamePolylines) {
  geometry::Surface side;
  for (const auto& f : test::faces_of(*modeling::make_cylinder({5, -3, 0}, {0, 0, 1}, 2, 10))) {
    if (std::holds_alternative<geometry::NurbsSurface>(f.surface())) {
      side = f.surface();
      break;
    }
  }
  const auto& nurbs = std::get<geometry::NurbsSurface>(side);
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(nurbs);
  const auto at = [&](double fu, double fv, double out = 0.0) {
    const double u = ur.first + fu * (ur.second - ur.first);
    const double v = vr.first + fv * (vr.second - vr.first);
    return geometry::surface_subs(side, u, v) + geometry::surface_normal(side, u, v) * out;
  };
  const std::vector<Vertex> v = test::vertices_at({at(0.1, 0.1), at(0.9, 0.1), at(0.9, 0.9), at(0.1, 0.9), at(0.5, 0.5)});
  const GeometricWire square = test::geometric_loop({v[0], v[1], v[2], v[3]});
  const GeometricWire corner = test::geometric_loop({v[0], v[1], v[4]});
  // The division points of each edge on the side between its ends, one of
  // them 3e-3 off it.
  PolylineCache given;
  for (const GeometricWire* w : {&square, &corner}) {
    for (const GeometricEdge& e : w->edges) {
      const Point3 a = e.vertices[0].point();
      const Point3 b = e.vertices[1].point();
      std::vector<Point3> points;
      for (int i = 0; i <= 6; ++i) {
        const Point3 q = a + (b - a) * (i / 6.0);
        const auto uv = geometry::surface_search_nearest_parameter(side, q, std::nullopt, 100);
        ASSERT_TRUE(uv);
        const double off = i == 3 ? 3e-3 : 0.0;
        points.push_back(geometry::surface_subs(side, uv->first, uv->second) +
                         geometry::surface_normal(side, uv->first, uv->second) * off);
      }
      given[e.identity()] = points;
    }
  }
  // The corner wire runs along the square's first edge backwards.
  GeometricWire back_corner;
  back_corner.edges = {square.edges[0].inverse(), corner.edges[2].inverse(), corner.edges[1].inverse()};
  const std::vector<const GeometricWire*> orders[] = {
      {&square, &back_corner, &corner}, {&back_corner, &square, &back_corner}, {&corner, &square}};
  for (const auto& order : orders) {
    SideParameterCache known;
    PolylineCache kept_cache = given;
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "wire " << i);
      PolylineCache plain_cache = given;
      const auto plain = parameter_polyline(side, *order[i], plain_cache, kDivisionTol);
      const auto kept = parameter_polyline(side, *order[i], kept_cache, kDivisionTol, known);
      ASSERT_TRUE(plain);
      ASSERT_TRUE(kept);
      ASSERT_EQ(plain->size(), kept->size());
      for (std::size_t k = 0; k < plain->size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*plain)[k].x), std::bit_cast<std::uint64_t>((*kept)[k].x)) << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*plain)[k].y), std::bit_cast<std::uint64_t>((*kept)[k].y)) << k;
      }
    }
  }
}

TEST(ParameterPolyline, ContinuousAcrossTheSeam) {
  const auto cyl = test::cylinder({0, 0, 0}, {0, 0, 1}, 1, 10);
  const auto periodic = periodic_parameters(cyl);
  ASSERT_TRUE(periodic[0] != periodic[1]);
  const int angle = periodic[0] ? 0 : 1;
  std::vector<core::Point3> points;
  for (const double a : {-0.3, 0.3}) points.push_back({std::cos(a), std::sin(a), 2});
  for (const double a : {0.3, -0.3}) points.push_back({std::cos(a), std::sin(a), 4});
  PolylineCache cache;
  const auto p = parameter_polyline(cyl, test::geometric_loop(test::vertices_at(points)), cache, 0.01);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 5u);
  double lo = 1e9;
  double hi = -1e9;
  for (const auto& q : *p) {
    const double c = angle == 0 ? q.x : q.y;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  EXPECT_NEAR(hi - lo, 0.6, 1e-6);
  EXPECT_EQ(periodic_parameters(test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0})), (std::array<bool, 2>{false, false}));
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// A wire over a cone's apex: the apex stands for every angle, so the
// parameter polyline reaches it at the angle it comes with and leaves at
// the angle it goes on with, running along the collapsed side; the face
// then covers the whole angle span up to the apex (a triangle cutting
// across to one angle at the apex had half that area).
TEST(ParameterPolyline, RunsAlongTheApexOfACone) {
  const Point3 apex{0, 0, 2};
  const geometry::Surface cone = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{{1, 0, 0}, apex}},
                              geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
      core::Matrix4::identity(), true};
  const auto periodic = periodic_parameters(cone);
  ASSERT_TRUE(periodic[0] != periodic[1]);
  const int angle = periodic[0] ? 0 : 1;
  std::vector<Point3> points;
  for (const double a : {-0.3, 0.3}) points.push_back({std::cos(a), std::sin(a), 0});
  points.push_back(apex);
  PolylineCache cache;
  const auto p = parameter_polyline(cone, test::geometric_loop(test::vertices_at(points)), cache, kDivisionTol);
  ASSERT_TRUE(p);
  const auto at = [&](const core::Point2& q) { return angle == 0 ? q.x : q.y; };
  std::vector<std::size_t> poles;
  for (std::size_t i = 0; i < p->size(); ++i) {
    const core::Point2 q = (*p)[i];
    const auto s = geometry::surface_subs(cone, q.x, q.y);
    if (core::distance(s, apex) < 1e-9) poles.push_back(i);
  }
  ASSERT_EQ(poles.size(), 2u);
  ASSERT_EQ(poles[1], poles[0] + 1);
  ASSERT_TRUE(poles[0] > 0 && poles[1] + 1 < p->size());
  EXPECT_NEAR(at((*p)[poles[0]]), at((*p)[poles[0] - 1]), 1e-9);
  EXPECT_NEAR(at((*p)[poles[1]]), at((*p)[poles[1] + 1]), 1e-9);
  EXPECT_NEAR(std::abs(at((*p)[poles[1]]) - at((*p)[poles[0]])), 0.6, 1e-6);
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// A loop that starts at a cone's apex keeps its area: its size is read where
// the surface does not collapse.
TEST(GroupWiresIntoFaces, ALoopFromTheApexOfACone) {
  const Point3 apex{0, 0, 2};
  const geometry::Surface cone = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{{1, 0, 0}, apex}},
                              geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
      core::Matrix4::identity(), true};
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<Point3> points{apex};
    for (const double a : {-0.3, 0.3}) points.push_back({std::cos(a), std::sin(a), 0});
    if (reversed) std::reverse(points.begin() + 1, points.end());
    PolylineCache cache;
    std::vector<StatusWire> wires{{test::geometric_loop(test::vertices_at(points)), FaceStatus::And}};
    const auto groups = group_wires_into_faces(cone, std::move(wires), cache, kDivisionTol);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), 1u);
  }
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// A corner's sliver at a square's corner, far under the tolerance's square
// in area: two pieces of the square's edges and the cut across the corner
// where a vertical plane crosses them. Bounded by a corner's cut, whose
// ends are exact crossings, it stands. Dropped, its corners listed: the
// same loop traced over meshes; the sliver whose cut the face also holds
// traced (the rest of the square bounded by that copy); and a loop of the
// cut and its copy alone.
TEST(GroupWiresIntoFaces, ACornersSliverBoundedByItsCut) {
  const double a = 1e-3;
  const auto v = test::vertices_at({{0, 0, 0}, {a, 0, 0}, {0, a, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const geometry::Surface across = test::plane({a, 0, 0}, {-1, 1, 0}, {0, 0, 1});
  const auto crossing = [&](const Vertex& from, const Vertex& to, bool corner_cut) {
    return GeometricEdge::make(
        from, to,
        BooleanCurve(IntersectionCurve{floor_plane(), across, PolylineCurve{{from.point(), to.point()}}, {}, corner_cut}));
  };
  enum class Sliver { Cut, Traced, CutBesideTraced, CutsAlone };
  const struct {
    const char* name;
    Sliver sliver;
    std::size_t groups;
    std::size_t dropped;
  } cases[] = {
      {"a corner's cut", Sliver::Cut, 1, 0},
      {"traced", Sliver::Traced, 0, 3},
      {"a corner's cut beside a traced copy", Sliver::CutBesideTraced, 1, 3},
      {"the cut and its copy alone", Sliver::CutsAlone, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GeometricWire sliver;
    if (c.sliver == Sliver::CutsAlone) {
      sliver.edges = {crossing(v[1], v[2], true), crossing(v[2], v[1], true)};
    } else {
      sliver.edges = {test::line_edge(v[0], v[1]), crossing(v[1], v[2], c.sliver != Sliver::Traced),
                      test::line_edge(v[2], v[0])};
    }
    std::vector<StatusWire> wires{{sliver, FaceStatus::And}};
    if (c.sliver == Sliver::CutBesideTraced) {
      GeometricWire rest;
      rest.edges = {test::line_edge(v[1], v[3]), test::line_edge(v[3], v[4]), test::line_edge(v[4], v[5]),
                    test::line_edge(v[5], v[2]), crossing(v[2], v[1], false)};
      wires.push_back({rest, FaceStatus::Or});
    }
    PolylineCache cache;
    std::vector<Point3> dropped;
    const auto groups = group_wires_into_faces(floor_plane(), std::move(wires), cache, kDivisionTol, &dropped);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), c.groups);
    EXPECT_EQ(dropped.size(), c.dropped);
  }
}

// A face with many holes and islands: each hole goes to the loop around it,
// also a hole whose probe point lies a hair outside the outer loop's corner
// (within the ray test's 1e-6 of its vertex, so inside by that test).
TEST(GroupWiresIntoFaces, HolesAmongManyLoops) {
  const auto square = [](double x0, double y0, double h, bool clockwise) {
    std::vector<Point3> p{{x0, y0, 0}, {x0 + h, y0, 0}, {x0 + h, y0 + h, 0}, {x0, y0 + h, 0}};
    if (clockwise) p = {{x0, y0, 0}, {x0, y0 + h, 0}, {x0 + h, y0 + h, 0}, {x0 + h, y0, 0}};
    return test::geometric_loop(test::vertices_at(p));
  };
  std::vector<StatusWire> wires{{square(0, 0, 100, false), FaceStatus::And}};
  // Islands (counter-clockwise) inside holes (clockwise) one size larger,
  // on a 5 x 5 grid, then the hair-wide hole at the corner.
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      wires.push_back({square(10 + 18 * i, 10 + 18 * j, 8, true), FaceStatus::And});
      wires.push_back({square(12 + 18 * i, 12 + 18 * j, 4, false), FaceStatus::And});
    }
  }
  wires.push_back({square(0, 0, 1e-6, true), FaceStatus::And});
  PolylineCache cache;
  const auto groups = group_wires_into_faces(floor_plane(), std::move(wires), cache, 1e-9);
  ASSERT_TRUE(groups);
  // The outer loop with its 25 holes and the corner's, and the 25 islands.
  ASSERT_EQ(groups->size(), 26u);
  EXPECT_EQ(groups->front().size(), 27u);
  for (std::size_t g = 1; g < groups->size(); ++g) EXPECT_EQ((*groups)[g].size(), 1u);
}

// A circle of radius 1 in 16,000 points 1,000 from the origin,
// counter-clockwise, and the same points clockwise from another start, in
// a square: the hole's probe, a thousandth of a segment off it, lies within
// the containment test's tolerance of the circle, and the two areas' sums
// cancel to some 1e-11, above the tolerance's square (1e-12): the circle once
// took its own reverse for its hole, the square left whole without one.
TEST(GroupWiresIntoFaces, ALoopAndItsReverseFromAnotherStart) {
  constexpr int kPoints = 16000;
  std::vector<Point3> ccw;
  for (int i = 0; i < kPoints; ++i) {
    const double a = 2 * std::numbers::pi * i / kPoints;
    ccw.push_back({1000 + std::cos(a), 1000 + std::sin(a), 0});
  }
  std::vector<Point3> cw;
  for (int i = 0; i < kPoints; ++i) cw.push_back(ccw[(3 * kPoints / 4 + kPoints - i) % kPoints]);
  const GeometricWire square =
      test::geometric_loop(test::vertices_at({{998, 998, 0}, {1002, 998, 0}, {1002, 1002, 0}, {998, 1002, 0}}));
  const GeometricWire disc = test::geometric_loop(test::vertices_at(ccw));
  const GeometricWire hole = test::geometric_loop(test::vertices_at(cw));
  std::vector<StatusWire> wires{{square, FaceStatus::Undecided}, {disc, FaceStatus::And}, {hole, FaceStatus::Or}};
  PolylineCache cache;
  const auto groups = group_wires_into_faces(floor_plane(), std::move(wires), cache, 1e-6);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  // The square with the clockwise circle as its hole, the disc alone.
  ASSERT_EQ((*groups)[0].size(), 2u);
  EXPECT_EQ((*groups)[0][0].wire.edges.size(), 4u);
  EXPECT_EQ((*groups)[0][1].status, FaceStatus::Or);
  ASSERT_EQ((*groups)[1].size(), 1u);
  EXPECT_EQ((*groups)[1][0].status, FaceStatus::And);
}

// A rectangle 2 x 8 cut out of a square 10 wide, its long side a strip
// narrower than a thousandth of that side inside the square's edge (as a
// box's side 8.4e-3 inside the edge of a face it crosses): the probe off
// that side, 8e-3 out, lay beyond the square, the hole was dropped and the
// square kept whole. Each strip keeps the hole in the square, the
// rectangle's own loop a face of its own.
TEST(GroupWiresIntoFaces, HoleInAStripNarrowerThanTheProbe) {
  for (const double strip : {5e-3, 5e-4, 5e-5}) {
    SCOPED_TRACE(testing::Message() << "strip " << strip);
    const double x0 = strip;
    const double x1 = strip + 2;
    const GeometricWire square =
        test::geometric_loop(test::vertices_at({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    // Clockwise from the right side's top, so that the last longest side is
    // the one beside the square's edge.
    const GeometricWire hole = test::geometric_loop(test::vertices_at({{x1, 9, 0}, {x1, 1, 0}, {x0, 1, 0}, {x0, 9, 0}}));
    std::vector<StatusWire> wires{
        {square, FaceStatus::Undecided}, {wire_inverse(hole), FaceStatus::And}, {hole, FaceStatus::Or}};
    PolylineCache cache;
    const auto groups = group_wires_into_faces(floor_plane(), std::move(wires), cache, 1e-9);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    ASSERT_EQ((*groups)[0].size(), 2u);
    EXPECT_EQ((*groups)[0][1].status, FaceStatus::Or);
    ASSERT_EQ((*groups)[1].size(), 1u);
    EXPECT_EQ((*groups)[1][0].status, FaceStatus::And);
  }
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// Patches of the ball through its north pole, counter-clockwise seen from
// outside, whose two meridians there stand less and more than half a turn
// apart: lunes from pole to pole and caps above a circle of latitude, each
// started at every kind of point (a meridian, the circle, the pole) and
// placed on either side of the seam. The polyline runs along the pole line
// the way that keeps the patch on its left, so its area in (colatitude,
// longitude) is the patch's width times its span of colatitude.
TEST(ParameterPolyline, RunsRoundThePoleOfABallTheWayOfItsFace) {
  constexpr double pi = std::numbers::pi;
  const auto ball = test::sphere({0, 0, 0}, 1);
  const auto at = [](double lon, double lat) {
    return Point3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  };
  for (const double bottom : {-pi / 2, 0.4}) {
    for (const double width : {0.5 * pi, 0.9 * pi, 1.1 * pi, 1.5 * pi}) {
      for (const double from : {-0.5 * pi, 0.3, 2.0}) {
        // East along the bottom (the south pole of a lune), up the
        // meridian at from + width, over the north pole, down at from.
        std::vector<Point3> points;
        if (bottom == -pi / 2) {
          points.push_back({0, 0, -1});
        } else {
          for (int k = 0; k <= 12; ++k) points.push_back(at(from + width * k / 12, bottom));
        }
        const std::size_t up = points.size();
        for (int k = 1; k <= 3; ++k) points.push_back(at(from + width, bottom + (pi / 2 - bottom) * k / 4));
        const std::size_t pole = points.size();
        points.push_back({0, 0, 1});
        for (int k = 3; k >= 1; --k) points.push_back(at(from, bottom + (pi / 2 - bottom) * k / 4));
        for (const std::size_t start : {std::size_t{0}, up + 1, pole, pole + 2}) {
          SCOPED_TRACE(::testing::Message() << "bottom " << bottom << " width " << width << " from " << from
                                            << " start " << start);
          std::vector<Point3> loop = points;
          std::rotate(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(start), loop.end());
          PolylineCache cache;
          const auto p = parameter_polyline(ball, test::geometric_loop(test::vertices_at(loop)), cache, kDivisionTol);
          ASSERT_TRUE(p);
          EXPECT_NEAR(uv_signed_area(*p), width * (pi / 2 - bottom), 1e-9);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lv::boolean
