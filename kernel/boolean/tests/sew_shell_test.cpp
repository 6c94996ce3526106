#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/edges_off_faces.hpp"
#include "kernel/boolean/sew_shell.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/face_copy.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

std::size_t edge_count(const std::vector<topology::Face>& faces) {
  std::set<const void*> cells;
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) cells.insert(e.curve_cell.address());
    }
  }
  return cells.size();
}

// How many wires each face has, every wire checked closed and simple.
std::vector<std::size_t> simple_wires_per_face(const std::vector<topology::Face>& faces) {
  std::vector<std::size_t> wires;
  for (const topology::Face& f : faces) {
    wires.push_back(f.boundaries.size());
    for (const topology::Wire& wire : f.boundaries) {
      EXPECT_TRUE(wire.is_closed());
      EXPECT_TRUE(wire.is_simple());
    }
  }
  return wires;
}

TEST(BuildResultShell, SharedEdgesStayShared) {
  const auto faces = boolean_faces(test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1})));
  const auto shell = build_result_shell(faces);
  ASSERT_TRUE(shell);
  ASSERT_EQ(shell->size(), 6u);
  EXPECT_EQ(edge_count(*shell), 12u);
  EXPECT_EQ(topology::shell_condition(*shell), topology::ShellCondition::Closed);
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_NE((*shell)[f].identity(), faces[f].identity());
    EXPECT_EQ((*shell)[f].orientation, faces[f].orientation);
  }
}

TEST(BuildResultShell, IntersectionEdgesGetADegreeOneLeader) {
  // A quarter of the circle z = 0, r = 1 as an intersection edge, its
  // leader with a repeated point, closed by a straight edge.
  const topology::Vertex a({1, 0, 0});
  const topology::Vertex b({0, 1, 0});
  IntersectionCurve ic = test::plane_cylinder_curve(0, 1, 4, 0.5 * std::numbers::pi);
  ic.leader.points.insert(ic.leader.points.begin() + 2, ic.leader.points[2] + core::Vector3{1e-7, 0, 0});
  GeometricWire w;
  w.edges.push_back(GeometricEdge::make(a, b, BooleanCurve(ic)));
  w.edges.push_back(test::line_edge(b, a));
  const BooleanFace face({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true);
  const auto shell = build_result_shell({face});
  ASSERT_TRUE(shell);
  const geometry::Curve curve = (*shell)[0].boundaries[0].edges[0].curve_cell.get();
  const auto* exact = std::get_if<geometry::IntersectionCurve>(&curve);
  ASSERT_NE(exact, nullptr);
  const auto* leader = std::get_if<geometry::BsplineCurve<Point3>>(&exact->leader.get());
  ASSERT_NE(leader, nullptr);
  EXPECT_EQ(leader->control_points.size(), 5u);
  EXPECT_EQ(leader->knot_vec.knots, (std::vector<double>{0, 0, 0.25, 0.5, 0.75, 1, 1}));
  // A leader of one distinct point cannot be made: nothing.
  IntersectionCurve dot = ic;
  dot.leader.points = {{1, 0, 0}, {1, 0, 0}};
  GeometricWire bad;
  bad.edges.push_back(GeometricEdge::make(a, b, BooleanCurve(dot)));
  bad.edges.push_back(test::line_edge(b, a));
  EXPECT_FALSE(build_result_shell({BooleanFace({bad}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true)}));
}

// The six faces of a unit box, each converted on its own: every face has
// its own edges and vertices.
std::vector<topology::Face> loose_box() {
  const auto faces = boolean_faces(test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1})));
  std::vector<topology::Face> out;
  for (const auto& f : faces) {
    const auto one = build_result_shell({f});
    out.push_back(one->front());
  }
  return out;
}

TEST(SewShell, MergesTwinEdgesAndPoints) {
  const auto loose = loose_box();
  EXPECT_EQ(edge_count(loose), 24u);
  EXPECT_NE(topology::shell_condition(loose), topology::ShellCondition::Closed);
  struct Case {
    double tol;
    bool sewn;
  };
  // Corners 1 apart stay apart at tol 1 exactly; above it they merge and
  // the box collapses.
  for (const Case k : {Case{1e-6, true}, Case{1.0, true}, Case{1.0000001, false}}) {
    SCOPED_TRACE(k.tol);
    const auto sewn = sew_shell(loose, false, k.tol);
    if (!k.sewn) {
      if (sewn) { EXPECT_NE(topology::shell_condition(*sewn), topology::ShellCondition::Closed); }
      continue;
    }
    ASSERT_TRUE(sewn);
    EXPECT_EQ(sewn->size(), 6u);
    EXPECT_EQ(edge_count(*sewn), 12u);
    EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
    EXPECT_TRUE(topology::shell_check(*sewn));
  }
}

// A loose box whose top stands 1e-4 above its sides: the merge takes each
// top corner with the sides' corners below it into the top's (the point on
// every face's plane), and the sides' vertical edges, kept, are brought up
// to it; they ended 1e-4 below their vertices.
TEST(SewShell, KeptCurvesReachTheirMergedVertices) {
  std::vector<topology::Face> loose = loose_box();
  const auto top = std::find_if(loose.begin(), loose.end(), [](const topology::Face& f) {
    const auto& edges = f.boundaries.front().edges;
    return std::all_of(edges.begin(), edges.end(), [](const topology::Edge& e) { return e.front().point().z == 1.0; });
  });
  ASSERT_NE(top, loose.end());
  *top = topology::transformed_face(*top, core::Matrix4::from_translation({0, 0, 1e-4}));
  const auto sewn = sew_shell(loose, false, 1e-3);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(edge_count(*sewn), 12u);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  std::size_t raised = 0;
  for (const topology::Face& f : *sewn) {
    for (const topology::Edge& e : f.boundaries.front().edges) {
      const geometry::Curve curve = e.curve_cell.get();
      EXPECT_LE(core::distance(geometry::curve_front(curve), e.vertices[0].point()), 1e-15);
      EXPECT_LE(core::distance(geometry::curve_back(curve), e.vertices[1].point()), 1e-15);
      for (const topology::Vertex& v : e.vertices) {
        if (v.point().z > 0.5) {
          EXPECT_EQ(v.point().z, 1.0 + 1e-4);
          ++raised;
        }
      }
    }
  }
  EXPECT_GT(raised, 0u);
}

// The same loose box whose vertical edges are curves of the other kinds, a
// kind for each corner: a clamped cubic B-spline, a rational quadratic and
// a line in the parameters of the side x = 0 are brought up to their merged
// top vertices with their kinds kept (they ended 1e-4 below them); an
// intersection curve of the two sides keeps the end it has where its
// surfaces meet the faces it ends on. The shell is the box 1 x 1 x 1.0001,
// every face integrated exactly.
TEST(SewShell, KeptCurvesOfEveryKindButIntersectionsReachTheirMergedVertices) {
  const geometry::Surface side_x0 = geometry::Plane{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const geometry::Surface side_x1 = geometry::Plane{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}};
  const geometry::Surface side_y1 = geometry::Plane{{0, 1, 0}, {1, 1, 0}, {0, 1, 1}};
  // The curve of the kind for the corner of a vertical edge from a to b.
  const auto vertical = [&](Point3 a, Point3 b) -> geometry::Curve {
    const core::Vector3 d = b - a;
    if (a.x == 0.0 && a.y == 0.0) {
      return geometry::BsplineCurve<Point3>{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                                            {a, a + d * 0.2, a + d * 0.7, b}};
    }
    if (a.y == 0.0) {
      const Point3 m = a + d * 0.5;
      return geometry::NurbsCurve{geometry::KnotVec{{0, 0, 0, 1, 1, 1}},
                                  {{a.x, a.y, a.z, 1}, {3 * m.x, 3 * m.y, 3 * m.z, 3}, {b.x, b.y, b.z, 1}}};
    }
    if (a.x == 1.0) {
      return geometry::IntersectionCurve{
          geometry::Box<geometry::Surface>(side_x1), geometry::Box<geometry::Surface>(side_y1),
          geometry::Box<geometry::Curve>(geometry::Curve{geometry::BsplineCurve<Point3>{geometry::KnotVec{{0, 0, 1, 1}}, {a, b}}}),
          std::nullopt, std::nullopt};
    }
    return geometry::ParameterCurve{geometry::Line2D{{a.y, a.z}, {b.y, b.z}}, geometry::Box<geometry::Surface>(side_x0)};
  };
  std::vector<topology::Face> loose;
  for (const topology::Face& f : loose_box()) {
    std::vector<topology::Wire> wires;
    for (const topology::Wire& w : f.boundaries) {
      topology::Wire out;
      for (const topology::Edge& e : w.edges) {
        const Point3 a = e.vertices[0].point();
        const Point3 b = e.vertices[1].point();
        if (a.x != b.x || a.y != b.y) {
          out.edges.push_back(e);
          continue;
        }
        topology::Edge made = topology::Edge::make(e.vertices[0], e.vertices[1], vertical(a, b));
        made.orientation = e.orientation;
        out.edges.push_back(std::move(made));
      }
      wires.push_back(std::move(out));
    }
    const bool top = std::all_of(f.boundaries.front().edges.begin(), f.boundaries.front().edges.end(),
                                 [](const topology::Edge& e) { return e.front().point().z == 1.0; });
    topology::Face rebuilt = *topology::Face::try_new(std::move(wires), f.surface(), f.orientation);
    loose.push_back(top ? topology::transformed_face(rebuilt, core::Matrix4::from_translation({0, 0, 1e-4}))
                        : std::move(rebuilt));
  }
  const auto sewn = sew_shell(loose, false, 1e-3);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(edge_count(*sewn), 12u);
  ASSERT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  std::set<std::size_t> kinds;
  for (const topology::Face& f : *sewn) {
    for (const topology::Edge& e : f.boundaries.front().edges) {
      const geometry::Curve curve = e.curve();
      if (e.vertices[0].point().z != e.vertices[1].point().z) kinds.insert(curve.index());
      // The intersection curve runs between the floor and z = 1.
      const bool exact = std::holds_alternative<geometry::IntersectionCurve>(curve);
      EXPECT_LE(core::distance(geometry::curve_front(curve), e.vertices[0].point()), exact ? 1e-4 + 1e-15 : 1e-12);
      EXPECT_LE(core::distance(geometry::curve_back(curve), e.vertices[1].point()), exact ? 1e-4 + 1e-15 : 1e-12);
      if (exact) {
        EXPECT_EQ(std::max(geometry::curve_front(curve).z, geometry::curve_back(curve).z), 1.0);
      }
    }
  }
  EXPECT_EQ(kinds.size(), 4u);
  const std::vector<topology::Shell> shells{topology::Shell{*sewn}};
  const auto exact = meshing::exact_solid_integrals(shells, meshing::integration_reference(shells));
  EXPECT_TRUE(exact.unserved.empty()) << exact.unserved.size() << " faces measured over their meshes";
  EXPECT_NEAR(exact.sums.volume, 1.0001, 1e-10);
}

// A loose cylinder whose top stands 5e-7 below its sides' top rim, less
// than the share of the tolerance within which the sides' rim arcs count
// as on the top's plane: the sides come first, the merge keeps their arcs
// and takes their ends down onto the top's rim. Each arc is carried down
// with its ends, on the top's plane and the side; it had kept its middle,
// tilted out of both, and the rim bowed 5e-7 over the top (the volume
// 0.44 of the band off).
TEST(SewShell, ArcsWhoseEndsMoveTogetherAreCarriedWithThem) {
  constexpr double drop = 5e-7;
  std::vector<topology::Face> loose;
  for (const BooleanFace& f : boolean_faces(test::faces_of(*modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 1, 1)))) {
    loose.push_back(build_result_shell({f})->front());
  }
  const auto is_top = [](const topology::Face& f) {
    const auto& edges = f.boundaries.front().edges;
    return std::all_of(edges.begin(), edges.end(), [](const topology::Edge& e) { return e.front().point().z == 1.0; });
  };
  const auto top =
      std::stable_partition(loose.begin(), loose.end(), [&](const topology::Face& f) { return !is_top(f); });
  ASSERT_EQ(loose.end() - top, 1);
  *top = topology::transformed_face(*top, core::Matrix4::from_translation({0, 0, -drop}));
  const auto sewn = sew_shell(loose, false, 1e-3);
  ASSERT_TRUE(sewn);
  ASSERT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  std::size_t rim = 0;
  for (const topology::Face& f : *sewn) {
    for (const topology::Edge& e : f.boundaries.front().edges) {
      if (e.vertices[0].point().z < 0.5 || e.vertices[1].point().z < 0.5) continue;
      const geometry::Curve curve = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (const double t : {t0, 0.3 * t0 + 0.7 * t1, 0.5 * (t0 + t1)}) {
        const Point3 p = geometry::curve_subs(curve, t);
        EXPECT_NEAR(p.z, 1.0 - drop, 1e-15);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-14);
      }
      ++rim;
    }
  }
  EXPECT_GT(rim, 0u);
  const std::vector<topology::Shell> shells{topology::Shell{*sewn}};
  const auto exact = meshing::exact_solid_integrals(shells, meshing::integration_reference(shells));
  EXPECT_TRUE(exact.unserved.empty()) << exact.unserved.size() << " faces measured over their meshes";
  EXPECT_NEAR(exact.sums.volume, std::numbers::pi * (1.0 - drop), 1e-12);
}

// A frustum whose top rim is 2e-4 across, sewn at 1e-3: the rim's four
// vertices, one on each ruling between the side's quarters, merge into one
// of them. A segment from a ruling's foot to that point, on another ruling,
// would cut through the cone (by up to 1e-4 here); each ruling keeps its
// line, ending where it did, and every edge stays on its faces' surface.
TEST(SewShell, RulingsKeepTheirLinesWhereTheirMergedEndLiesOnAnotherRuling) {
  std::vector<topology::Face> faces = test::faces_of(test::frustum(0, 2, 5, 1e-4));
  const auto sewn = sew_shell(faces, true, 1e-3);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  std::size_t lines = 0;
  for (const topology::Face& f : *sewn) {
    const geometry::Surface surface = f.surface();
    for (const topology::Wire& wire : f.boundaries) {
      for (const topology::Edge& e : wire.edges) {
        const geometry::Curve curve = e.curve();
        if (!std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(curve))) continue;
        ++lines;
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        for (const double share : {0.25, 0.5, 0.75, 0.999}) {
          EXPECT_LE(point_off_surface(surface, geometry::curve_subs(curve, t0 + share * (t1 - t0))), 1e-9);
        }
      }
    }
  }
  EXPECT_GT(lines, 0u);
}

TEST(SewShell, ClosedShellUnlessForced) {
  const auto shell = *build_result_shell(boolean_faces(test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1}))));
  const auto same = sew_shell(shell, false, 0.01);
  ASSERT_TRUE(same);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ((*same)[f].identity(), shell[f].identity());
  const auto forced = sew_shell(shell, true, 0.01);
  ASSERT_TRUE(forced);
  EXPECT_NE((*forced)[0].identity(), shell[0].identity());
  EXPECT_EQ(edge_count(*forced), 12u);
  EXPECT_EQ(topology::shell_condition(*forced), topology::ShellCondition::Closed);
}

TEST(SewShell, DifferentPathsStayApart) {
  // The cylinder's caps meet its sides along four arcs between four
  // vertices; sewing loose copies keeps all arcs (no two share a path) and
  // closes the shell again.
  const auto faces = boolean_faces(test::faces_of(*modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 1, 2)));
  std::vector<topology::Face> loose;
  for (const auto& f : faces) loose.push_back(build_result_shell({f})->front());
  const auto sewn = sew_shell(loose, false, 1e-6);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(edge_count(*sewn), 12u);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
}

// Two faces of a quarter of the unit disc, the second turned over, each on
// its own vertices and edges: the first bounded by the exact arc, the second
// by a polyline through 400 points of it crowded towards (1, 0), as an
// intersection edge's leader is. At tol 1e-5 (ten of them the reach) the
// arcs' 16-chord polylines bow 1.2e-3 inside the circle, and a sample of one
// curve half-way between two of the other's lies that far from its polyline:
// the twins were kept apart and the shell stayed open.
TEST(SewShell, MergesTwinArcsWhoseChordsBowOutFurtherThanTheReach) {
  const double quarter = 0.5 * std::numbers::pi;
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  std::vector<Point3> crowded;
  for (int k = 0; k <= 400; ++k) {
    const double t = static_cast<double>(k) / 400.0;
    crowded.push_back({std::cos(t * t * quarter), std::sin(t * t * quarter), 0.0});
  }
  crowded.back() = {0, 1, 0};
  std::vector<double> knots{0.0};
  for (int k = 0; k <= 400; ++k) knots.push_back(static_cast<double>(k) / 400.0);
  knots.push_back(1.0);
  const geometry::Curve exact{geometry::nurbs_circle_arc(0.0, quarter)};
  const geometry::Curve led{geometry::BsplineCurve<Point3>{geometry::KnotVec{std::move(knots)}, std::move(crowded)}};
  std::vector<topology::Face> loose;
  for (const auto& [arc, orientation] : {std::pair{exact, true}, std::pair{led, false}}) {
    GeometricWire w;
    w.edges.push_back(test::line_edge(v[0], v[1]));
    w.edges.push_back(GeometricEdge::make(v[1], v[2], BooleanCurve(arc)));
    w.edges.push_back(test::line_edge(v[2], v[0]));
    loose.push_back(build_result_shell({BooleanFace({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), orientation)})
                        ->front());
  }
  ASSERT_EQ(edge_count(loose), 6u);
  const auto sewn = sew_shell(loose, false, 1e-5);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(edge_count(*sewn), 3u);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  // An arc bulging 0.05 from the circle (its middle at radius 1.05) is
  // another path between the same vertices, however coarse the samples.
  std::vector<Point3> bulging;
  for (int k = 0; k <= 64; ++k) {
    const double a = quarter * static_cast<double>(k) / 64.0;
    const double r = 1.0 + 0.05 * std::sin(2.0 * a);
    bulging.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  bulging.back() = {0, 1, 0};
  std::vector<double> bulge_knots{0.0};
  for (int k = 0; k <= 64; ++k) bulge_knots.push_back(static_cast<double>(k) / 64.0);
  bulge_knots.push_back(1.0);
  const geometry::Curve other{
      geometry::BsplineCurve<Point3>{geometry::KnotVec{std::move(bulge_knots)}, std::move(bulging)}};
  GeometricWire w;
  w.edges.push_back(test::line_edge(v[0], v[1]));
  w.edges.push_back(GeometricEdge::make(v[1], v[2], BooleanCurve(other)));
  w.edges.push_back(test::line_edge(v[2], v[0]));
  loose.back() =
      build_result_shell({BooleanFace({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), false)})->front();
  const auto apart = sew_shell(loose, false, 1e-3);
  ASSERT_TRUE(apart);
  EXPECT_EQ(edge_count(*apart), 4u);
  EXPECT_NE(topology::shell_condition(*apart), topology::ShellCondition::Closed);
}

// A box whose top face has a spike at the corner (1, 1, 1): out to
// (1.5, 1.5, 1) and back to a vertex 1e-7 beside the corner, with the
// other faces as they are. Sewn at 1e-6 the spike's base merges with the
// corner and its two sides become one edge walked out and back at once,
// which the wire passes over: the box is closed again, wherever the top
// face's wire starts (the spike at its end and start too). The wire kept
// as it was crossed itself and the shell was refused.
TEST(SewShell, SpikeNarrowerThanTolIsPassedOver) {
  const Point3 corner{1, 1, 1};
  for (std::size_t start = 0; start < 6; ++start) {
    SCOPED_TRACE(testing::Message() << "wire starting at use " << start);
    auto faces = boolean_faces(test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1})));
    std::vector<topology::Face> loose;
    for (BooleanFace& f : faces) {
      GeometricWire& w = f.boundaries.front();
      const bool top = std::all_of(w.edges.begin(), w.edges.end(),
                                   [](const GeometricEdge& e) { return e.front().point().z == 1.0; });
      if (top) {
        const auto at = std::find_if(w.edges.begin(), w.edges.end(),
                                     [&](const GeometricEdge& e) { return e.back().point() == corner; });
        ASSERT_NE(at, w.edges.end());
        const std::size_t k = static_cast<std::size_t>(at - w.edges.begin());
        const Vertex tip(Point3{1.5, 1.5, 1});
        const Vertex beside(Point3{1 + 1e-7, 1, 1});
        const GeometricEdge next = w.edges[(k + 1) % w.edges.size()];
        std::vector<GeometricEdge> edges;
        for (std::size_t i = 0; i <= k; ++i) edges.push_back(w.edges[i]);
        edges.push_back(test::line_edge(at->back(), tip));
        edges.push_back(test::line_edge(tip, beside));
        edges.push_back(test::line_edge(beside, next.back()));
        for (std::size_t i = k + 2; i < w.edges.size(); ++i) edges.push_back(w.edges[i]);
        if (k + 1 == w.edges.size()) edges.erase(edges.begin());
        std::rotate(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(start % edges.size()), edges.end());
        w.edges = std::move(edges);
      }
      const auto one = build_result_shell({f});
      ASSERT_TRUE(one);
      loose.push_back(one->front());
    }
    const auto sewn = sew_shell(loose, false, 1e-6);
    ASSERT_TRUE(sewn);
    EXPECT_EQ(edge_count(*sewn), 12u);
    EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
    EXPECT_TRUE(topology::shell_check(*sewn));
  }
}

// A unit box whose top is two faces, split along y = 0.5, that run out to
// a point P = (1 + a, 0.5, 1) past the side x = 1, whose top edge goes
// straight from B = (1, 0.5 + a, 1) to A = (1, 0.5 - a, 1): the shell has a
// hole, the triangle A P B, narrower than the tolerance. The merge takes
// the three into one point, which the two top faces and the side use: the
// first kept of them, P where the first face's wire starts there, stood a
// off the side's plane (a ball passing 3e-6 outside a torus's corner: the
// union's vertex there, the corner, stood 3e-6 off the ball). Whichever
// comes first, the merged point is A or B, on all three planes, and so is
// every vertex of the sewn shell.
TEST(SewShell, MergedPointLiesOnTheFacesUsingIt) {
  const double a = 1e-4;
  const Point3 p{1 + a, 0.5, 1};
  const Point3 pa{1, 0.5 - a, 1};
  const Point3 pb{1, 0.5 + a, 1};
  const Point3 q{0, 0.5, 1};
  const auto x = [](double v) { return core::Vector3{v, 0, 0}; };
  const auto y = [](double v) { return core::Vector3{0, v, 0}; };
  const auto z = [](double v) { return core::Vector3{0, 0, v}; };
  struct Side {
    std::vector<Point3> corners;
    geometry::Surface plane;
  };
  const Side sides[] = {
      {{p, q, {0, 0, 1}, {1, 0, 1}, pa}, test::plane({0, 0, 1}, x(1), y(1))},
      {{q, p, pb, {1, 1, 1}, {0, 1, 1}}, test::plane({0, 0, 1}, x(1), y(1))},
      {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, pb, pa, {1, 0, 1}}, test::plane({1, 0, 0}, y(1), z(1))},
      {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, test::plane({0, 0, 0}, y(1), x(1))},
      {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, test::plane({0, 0, 0}, x(1), z(1))},
      {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, test::plane({0, 1, 0}, z(1), x(1))},
      {{{0, 0, 0}, {0, 0, 1}, q, {0, 1, 1}, {0, 1, 0}}, test::plane({0, 0, 0}, z(1), y(1))},
  };
  // The first face's wire starting at P, at Q, or at A.
  for (std::size_t start : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << "first wire starting at corner " << start);
    std::vector<topology::Face> loose;
    for (const Side& side : sides) {
      std::vector<Point3> corners = side.corners;
      if (loose.empty()) std::rotate(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(start), corners.end());
      const auto v = test::vertices_at(corners);
      GeometricWire w;
      for (std::size_t i = 0; i < v.size(); ++i) w.edges.push_back(test::line_edge(v[i], v[(i + 1) % v.size()]));
      const auto one = build_result_shell({BooleanFace({w}, side.plane, true)});
      ASSERT_TRUE(one);
      loose.push_back(one->front());
    }
    const auto sewn = sew_shell(loose, false, 1e-3);
    ASSERT_TRUE(sewn);
    EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
    bool merged = false;
    for (const topology::Face& f : *sewn) {
      const geometry::Surface surface = f.surface();
      for (const topology::Wire& wire : f.boundaries) {
        for (const topology::Edge& e : wire.edges) {
          for (const topology::Vertex& vertex : e.vertices) {
            EXPECT_LE(point_off_surface(surface, vertex.point()), 1e-12);
            merged = merged || vertex.point() == pa || vertex.point() == pb;
          }
        }
      }
    }
    EXPECT_TRUE(merged);
  }
}

// A melon of four faces between the vertices (0, 0, 0) and (1, 0, 0), each
// bounded by two of its four edges, every edge shared by the two faces
// beside it: the straight line, a polyline through (0.5, 1, 0), a polyline
// through (0.5, 0, 2e-6) and one through (0.5, -1, 0). The line and the
// polyline bowing 2e-6 from it lie within the reach at tol 1e-6 and share
// no face: each has both its sides already, and merged they were one edge
// of four faces. Sewn, the four edges stay and the shell is closed.
TEST(SewShell, EdgesWithBothSidesWithinTheReachStayApart) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}});
  const auto through = [&](Point3 middle) {
    return GeometricEdge::make(v[0], v[1],
                               BooleanCurve(geometry::Curve{geometry::BsplineCurve<Point3>{
                                   geometry::KnotVec{{0, 0, 0.5, 1, 1}}, {v[0].point(), middle, v[1].point()}}}));
  };
  const std::vector<GeometricEdge> edges{test::line_edge(v[0], v[1]), through({0.5, 1, 0}),
                                         through({0.5, 0, 2e-6}), through({0.5, -1, 0})};
  std::vector<BooleanFace> faces;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    GeometricWire w;
    w.edges = {edges[i], edges[(i + 1) % edges.size()].inverse()};
    faces.emplace_back(std::vector<GeometricWire>{w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), true);
  }
  const auto shell = build_result_shell(faces);
  ASSERT_TRUE(shell);
  ASSERT_EQ(topology::shell_condition(*shell), topology::ShellCondition::Closed);
  const auto sewn = sew_shell(*shell, true, 1e-6);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(edge_count(*sewn), 4u);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  EXPECT_TRUE(topology::shell_check(*sewn));
}

// Melons of faces between the vertices (0, 0, 0) and (1, 0, 0), each face
// bounded by two edges next to each other in the list (the last with the
// first), every edge shared by the two faces beside it. A face between the
// straight line and a polyline bowing 5e-7 from it, sewn at 1e-6, folds
// onto itself wholly: its two edges merge and its wire is an edge walked
// out and back. Where the faces beside it meet across it, it is left out
// and the rest is closed; two such faces alone, each the other's other
// side, leave nothing to close over them, and the sewing fails (as any
// face whose wires are spikes alone did). A triangle whose side 5e-7 long
// drops as its ends merge, its two long sides then one edge, folds the
// same way (a meridian of a ball passing beside the corner where a box's
// edge pierces the sphere leaves such a triangle), and is left out or
// refused as the faces beside it close over it or not; it is refused too
// where the point its corners merged into stands off a face beside it (the
// faces across its long sides on planes through one corner each, a wedge
// of the solid thinner than tol beside it).
TEST(SewShell, FaceFoldedWhollyIsLeftOutWhereItsNeighboursMeetAcrossIt) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 0, 5e-7}});
  const auto through = [&](Point3 middle) {
    return GeometricEdge::make(v[0], v[1],
                               BooleanCurve(geometry::Curve{geometry::BsplineCurve<Point3>{
                                   geometry::KnotVec{{0, 0, 0.5, 1, 1}}, {v[0].point(), middle, v[1].point()}}}));
  };
  // The plane y = 0, which every corner lies on, and planes through the
  // origin and the y axis that only one of the triangle's corners at x = 1
  // lies on.
  const geometry::Surface flat = test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  const geometry::Surface through_first = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const geometry::Surface through_second = test::plane({0, 0, 0}, {1, 0, 5e-7}, {0, 1, 0});
  struct Wire {
    std::vector<GeometricEdge> edges;
    geometry::Surface surface;
  };
  // Each edge with the next (the last with the first), that one reversed.
  const auto melons = [&](const std::vector<GeometricEdge>& edges) {
    std::vector<Wire> wires;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      wires.push_back({{edges[i], edges[(i + 1) % edges.size()].inverse()}, flat});
    }
    return wires;
  };
  const GeometricEdge straight = test::line_edge(v[0], v[1]);
  const GeometricEdge up = through({0.5, 1, 0});
  const GeometricEdge down = through({0.5, -1, 0});
  // The triangle's long side beside the straight line, and its short side.
  const GeometricEdge beside = test::line_edge(v[0], v[2]);
  const GeometricEdge short_side = test::line_edge(v[1], v[2]);
  const Wire triangle{{straight, short_side, beside.inverse()}, flat};
  const auto triangle_among_three = [&](const geometry::Surface& across_beside,
                                        const geometry::Surface& across_straight) {
    return std::vector<Wire>{triangle,
                             {{beside, short_side.inverse(), up.inverse()}, across_beside},
                             {{up, down.inverse()}, flat},
                             {{down, straight.inverse()}, across_straight}};
  };
  const struct {
    const char* name;
    std::vector<Wire> wires;
    std::optional<std::size_t> faces;  // none: refused
  } cases[] = {
      {"sliver among three faces", melons({straight, through({0.5, 0, 5e-7}), up, down}), 3},
      {"two slivers alone", melons({straight, through({0.5, 0, 5e-7})}), std::nullopt},
      {"triangle with a short side among three faces", triangle_among_three(flat, flat), 3},
      {"triangle with a short side and its other side alone",
       {triangle, {{beside, short_side.inverse(), straight.inverse()}, flat}},
       std::nullopt},
      {"triangle with a short side beside a wedge", triangle_among_three(through_second, through_first),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BooleanFace> faces;
    for (const Wire& wire : c.wires) {
      GeometricWire w;
      w.edges = wire.edges;
      faces.emplace_back(std::vector<GeometricWire>{w}, wire.surface, true);
    }
    const auto shell = build_result_shell(faces);
    ASSERT_TRUE(shell);
    ASSERT_EQ(topology::shell_condition(*shell), topology::ShellCondition::Closed);
    const auto sewn = sew_shell(*shell, true, 1e-6);
    ASSERT_EQ(sewn.has_value(), c.faces.has_value());
    if (!sewn) continue;
    EXPECT_EQ(sewn->size(), *c.faces);
    EXPECT_EQ(edge_count(*sewn), *c.faces);
    EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
    EXPECT_TRUE(topology::shell_check(*sewn));
  }
}

// A lens, a face bounded by two edges alone whose curves stand 1e-4 apart
// (more than the kernel's tolerance, within the sewing's 1e-3), is a face
// of the shell: its two edges are not merged across it. Merged, it folded
// away and the face beside it was bounded by the other's curve, 1e-4 off
// its surface. Also where the lens's straight edge is met before its arc,
// whose twin (a copy of one curve, the arc of the face beside) was kept
// first: the straight edge was merged into that twin before the lens's
// arc, and the lens folded all the same.
TEST(SewShell, LensOfEdgesApartByMoreThanTheKernelsToleranceIsAFace) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}});
  const auto through = [&](Point3 middle) {
    return GeometricEdge::make(v[0], v[1],
                               BooleanCurve(geometry::Curve{geometry::BsplineCurve<Point3>{
                                   geometry::KnotVec{{0, 0, 0.5, 1, 1}}, {v[0].point(), middle, v[1].point()}}}));
  };
  const geometry::Surface flat = test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  const GeometricEdge straight = test::line_edge(v[0], v[1]);
  const GeometricEdge bowed = through({0.5, 0, 2e-4});
  const GeometricEdge twin = through({0.5, 0, 2e-4});
  const GeometricEdge up = through({0.5, 1, 0});
  const GeometricEdge down = through({0.5, -1, 0});
  const struct {
    const char* name;
    std::vector<std::vector<GeometricEdge>> wires;
  } cases[] = {
      {"lens among three faces",
       {{straight, bowed.inverse()}, {bowed, up.inverse()}, {up, down.inverse()}, {down, straight.inverse()}}},
      {"lens met after the twin of its arc",
       {{bowed, up.inverse()}, {up, down.inverse()}, {down, straight.inverse()}, {straight, twin.inverse()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BooleanFace> faces;
    for (const auto& edges : c.wires) {
      GeometricWire w;
      w.edges = edges;
      faces.emplace_back(std::vector<GeometricWire>{w}, flat, true);
    }
    const auto shell = build_result_shell(faces);
    ASSERT_TRUE(shell);
    const auto sewn = sew_shell(*shell, true, 1e-3);
    ASSERT_TRUE(sewn);
    EXPECT_EQ(sewn->size(), 4u);
    EXPECT_EQ(edge_count(*sewn), 4u);
    EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  }
}

// A face on the plane z = 0 whose one wire runs round a neck 5e-7 wide,
// sewn at 1e-6: the neck's two sides merge into one edge, which the wire
// walks both ways. Two squares joined by the neck fall into a face for
// each; a square whose hole the neck joins to its outer side keeps one
// face, the hole a wire of its own. Each face's wires are simple.
TEST(SewShell, FacePinchedAtANeckNarrowerThanTolFallsIntoTheFacesBesideIt) {
  constexpr double h = 5e-7;
  const struct {
    const char* name;
    std::vector<Point3> outline;
    std::vector<std::size_t> wires;  // of each face sewn
  } cases[] = {
      {"two squares",
       {{0, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {2, 0.5, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}, {2, 0.5 + h, 0},
        {1, 0.5 + h, 0}, {1, 1, 0}, {0, 1, 0}},
       {1, 1}},
      {"square and its hole",
       {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {0, 1.5 + h, 0}, {1, 1.5 + h, 0}, {1, 2, 0}, {2, 2, 0},
        {2, 1, 0}, {1, 1, 0}, {1, 1.5, 0}, {0, 1.5, 0}},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = test::vertices_at(c.outline);
    GeometricWire w;
    for (std::size_t i = 0; i < v.size(); ++i) w.edges.push_back(test::line_edge(v[i], v[(i + 1) % v.size()]));
    const auto shell =
        build_result_shell({BooleanFace(std::vector<GeometricWire>{w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true)});
    ASSERT_TRUE(shell);
    const auto sewn = sew_shell(*shell, true, 1e-6);
    ASSERT_TRUE(sewn);
    EXPECT_EQ(simple_wires_per_face(*sewn), c.wires);
    // The neck's edge is gone: ten edges of the outline stay.
    EXPECT_EQ(edge_count(*sewn), c.outline.size() - 2);
  }
}

// The same on curved faces, each outline given by (angle, height) on the
// cylinder of radius 1 about z, whose angle turns from the x axis, or by
// (longitude, z) on the unit ball, its edges arcs of the circles about z
// where the height stays and lines of the cylinder or meridians where the
// angle does. The loops' turns are measured in the surface's parameters:
// two patches joined by the neck, a patch whose hole the neck joins to its
// rim, each also across the cylinder's seam, two patches of the ball, one
// of them also through its pole, also with its meridians there more than
// half a turn apart (each loop's points placed from its own edges: a cache
// kept across the loops read a freed edge's points for a later loop's edge
// made at its address, and the wide patch came out as a hole of the
// other); and a band round the cylinder slit by the neck, whose two rims
// run round the axis and do not close in the parameters: they bound one
// face together.
TEST(SewShell, CurvedFacePinchedAtANeckNarrowerThanTolFallsIntoTheFacesBesideIt) {
  constexpr double h = 5e-7;
  constexpr double pi = std::numbers::pi;
  const auto on_cylinder = [](double a, double z) { return Point3{std::cos(a), std::sin(a), z}; };
  const auto on_ball = [](double a, double z) {
    const double r = std::sqrt(1 - z * z);
    return Point3{r * std::cos(a), r * std::sin(a), z};
  };
  // The arc of the circle about z at height z, or the line of the cylinder
  // (the meridian of the ball) at angle a.
  const auto cylinder_edge = [](double a0, double z0, double a1, double z1) -> geometry::Curve {
    if (a0 == a1) return geometry::Line{{std::cos(a0), std::sin(a0), z0}, {std::cos(a1), std::sin(a1), z1}};
    return geometry::conic_arc_nurbs({0, 0, z0}, {1, 0, 0}, {0, 1, 0}, a0, a1);
  };
  const auto ball_edge = [](double a0, double z0, double a1, double z1) -> geometry::Curve {
    if (a0 == a1) {
      return geometry::conic_arc_nurbs({0, 0, 0}, {std::cos(a0), std::sin(a0), 0}, {0, 0, 1}, std::asin(z0),
                                       std::asin(z1));
    }
    const double r = std::sqrt(1 - z0 * z0);
    return geometry::conic_arc_nurbs({0, 0, z0}, {r, 0, 0}, {0, r, 0}, a0, a1);
  };
  // Two patches side by side in angle, the neck between them at height
  // 0.5, all turned by `at`.
  const auto two_patches = [&](double at) {
    std::vector<std::pair<double, double>> out{{0.2, 0}, {0.8, 0}, {0.8, 0.5},     {1.2, 0.5},     {1.2, 0}, {1.8, 0},
                                               {1.8, 1}, {1.2, 1}, {1.2, 0.5 + h}, {0.8, 0.5 + h}, {0.8, 1}, {0.2, 1}};
    for (auto& [a, z] : out) a += at;
    return out;
  };
  // A patch whose hole the neck at height 0.75 joins to its side, turned
  // by `at`.
  const auto patch_and_hole = [&](double at) {
    std::vector<std::pair<double, double>> out{{0, 0},        {1.5, 0},        {1.5, 1.5},  {0, 1.5},
                                               {0, 0.75 + h}, {0.5, 0.75 + h}, {0.5, 1},    {1, 1},
                                               {1, 0.5},      {0.5, 0.5},      {0.5, 0.75}, {0, 0.75}};
    for (auto& [a, z] : out) a += at;
    return out;
  };
  // Two patches of the ball side by side in longitude, the neck between
  // them on the equator, the first from `from` over `width` reaching up to
  // `top` (1: the pole, where its meridians meet and the arc between them
  // shrinks to a point).
  const auto ball_patches = [&](double top, double from = 0.2, double width = 0.6) {
    const double a = from + width;
    return std::vector<std::pair<double, double>>{{from, -0.4},    {a, -0.4},       {a, 0},         {a + 0.4, 0},
                                                  {a + 0.4, -0.4}, {a + 1.0, -0.4}, {a + 1.0, 0.4}, {a + 0.4, 0.4},
                                                  {a + 0.4, h},    {a, h},          {a, top},       {from, top}};
  };
  const bool ball = true;
  const struct {
    const char* name;
    bool on_ball;
    std::vector<std::pair<double, double>> outline;
    std::vector<std::size_t> wires;  // of each face sewn
    std::size_t edges;               // kept: the neck's and the pole's are gone
  } cases[] = {
      {"two patches", !ball, two_patches(0), {1, 1}, 10},
      {"two patches across the seam", !ball, two_patches(-1), {1, 1}, 10},
      {"patch and its hole", !ball, patch_and_hole(0), {2}, 10},
      {"patch and its hole across the seam", !ball, patch_and_hole(-0.4), {2}, 10},
      {"two patches of the ball", ball, ball_patches(0.4), {1, 1}, 10},
      {"two patches of the ball, one through its pole", ball, ball_patches(1), {1, 1}, 9},
      // Its meridians at the pole more than half a turn apart.
      {"two patches of the ball, a wide one through its pole", ball, ball_patches(1, 0.2, 3.8), {1, 1}, 9},
      {"two patches of the ball, a wide one through its pole across the seam", ball, ball_patches(1, -2.0, 3.8),
       {1, 1}, 9},
      {"band slit across", !ball, {{h, 0}, {pi, 0}, {2 * pi, 0}, {2 * pi, 1}, {pi, 1}, {h, 1}}, {2}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point3> points;
    for (const auto& [a, z] : c.outline) points.push_back(c.on_ball ? on_ball(a, z) : on_cylinder(a, z));
    const auto v = test::vertices_at(points);
    GeometricWire w;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto [a0, z0] = c.outline[i];
      const auto [a1, z1] = c.outline[(i + 1) % v.size()];
      const geometry::Curve curve = c.on_ball ? ball_edge(a0, z0, a1, z1) : cylinder_edge(a0, z0, a1, z1);
      w.edges.push_back(GeometricEdge::make(v[i], v[(i + 1) % v.size()], BooleanCurve(curve)));
    }
    const geometry::Surface surface =
        c.on_ball ? test::sphere({0, 0, 0}, 1) : test::cylinder({0, 0, 0}, {0, 0, 1}, 1, 1);
    const auto shell = build_result_shell({BooleanFace(std::vector<GeometricWire>{w}, surface, true)});
    ASSERT_TRUE(shell);
    const auto sewn = sew_shell(*shell, true, 1e-6);
    ASSERT_TRUE(sewn);
    EXPECT_EQ(simple_wires_per_face(*sewn), c.wires);
    EXPECT_EQ(edge_count(*sewn), c.edges);
  }
}

// The box [-2, 2] x [-2, 2] x [-1, 0] less a tapered hole through it, the
// frustum of a pyramid with its apex at (0, 0, a) over a triangle about the
// z axis (circumradius 1 + a in the floor), whose mouth in the top is a
// triangle of circumradius a = 1e-5; the top is three faces whose edges run
// from the mouth's corners out to the box's corners, and faces share their
// edges. Sewn at 1e-3, the mouth's corners merge into one point and its
// three edges drop: the top's faces about that point are one fan, the
// hole's sides another, joined only through the dropped edges (and far off,
// through the floor). That point is where the top and the hole touch, and
// each fan gets a vertex of its own there: the shell is closed and a
// manifold, with two vertices at the point, and it encloses the box less
// the hole. With one vertex there it failed its check.
TEST(SewShell, HoleCollapsedToAPointGivesEachFanItsVertex) {
  const double a = 1e-5;
  const Point3 apex{0, 0, a};
  const auto towards = [&](double degrees, double t) {
    const double r = degrees * std::numbers::pi / 180.0;
    return apex + core::Vector3{std::cos(r), std::sin(r), -1.0} * t;
  };
  // The mouth's corners at z = 0 (0-2), the hole's corners in the floor
  // z = -1 (3-5), the box's top corners (6-9) and floor corners (10-13).
  const std::vector<Point3> points = {
      towards(90, a),      towards(210, a),      towards(330, a),    towards(90, 1 + a),
      towards(210, 1 + a), towards(330, 1 + a),  {2, 2, 0},          {-2, 2, 0},
      {-2, -2, 0},         {2, -2, 0},           {2, 2, -1},         {-2, 2, -1},
      {-2, -2, -1},        {2, -2, -1}};
  // Each face by the corners of its wires in order about its outward
  // normal, the normal taken from the first three of its first wire.
  const std::vector<std::vector<std::vector<std::size_t>>> faces = {
      {{0, 6, 7, 1}},   {{1, 7, 8, 9, 2}},  {{2, 9, 6, 0}},   {{7, 6, 10, 11}}, {{8, 7, 11, 12}},
      {{9, 8, 12, 13}}, {{6, 9, 13, 10}},   {{12, 11, 10, 13}, {3, 4, 5}},      {{0, 1, 4, 3}},
      {{1, 2, 5, 4}},   {{2, 0, 3, 5}}};
  const auto v = test::vertices_at(points);
  std::map<std::pair<std::size_t, std::size_t>, GeometricEdge> edges;
  const auto edge = [&](std::size_t i, std::size_t j) {
    const auto key = std::pair{std::min(i, j), std::max(i, j)};
    auto at = edges.find(key);
    if (at == edges.end()) at = edges.emplace(key, test::line_edge(v[key.first], v[key.second])).first;
    return i < j ? at->second : at->second.inverse();
  };
  std::vector<BooleanFace> shell;
  for (const auto& wires : faces) {
    std::vector<GeometricWire> loops;
    for (const std::vector<std::size_t>& c : wires) {
      GeometricWire w;
      for (std::size_t i = 0; i < c.size(); ++i) w.edges.push_back(edge(c[i], c[(i + 1) % c.size()]));
      loops.push_back(std::move(w));
    }
    const std::vector<std::size_t>& c = wires.front();
    const core::Vector3 n = core::normalize(core::cross(points[c[1]] - points[c[0]], points[c[2]] - points[c[1]]));
    const core::Vector3 u = core::normalize(points[c[1]] - points[c[0]]);
    shell.emplace_back(loops, test::plane(points[c[0]], u, core::cross(n, u)), true);
  }
  const auto built = build_result_shell(shell);
  ASSERT_TRUE(built);
  ASSERT_EQ(topology::shell_condition(*built), topology::ShellCondition::Closed);
  const auto sewn = sew_shell(*built, true, 1e-3);
  ASSERT_TRUE(sewn);
  EXPECT_EQ(topology::shell_condition(*sewn), topology::ShellCondition::Closed);
  EXPECT_TRUE(topology::shell_check(*sewn));
  std::set<const void*> at_mouth;
  for (const topology::Face& f : *sewn) {
    for (const topology::Wire& wire : f.boundaries) {
      for (const topology::Edge& e : wire.edges) {
        for (const topology::Vertex& vertex : e.vertices) {
          if (core::distance(vertex.point(), Point3{0, 0, 0}) < 1e-3) at_mouth.insert(vertex.identity());
        }
      }
    }
  }
  EXPECT_EQ(at_mouth.size(), 2u);
  // The point the mouth merged into, one of its corners, stands off the
  // plane of the hole's side across the mouth from it (that side is
  // measured over its mesh), and the sides' tops moved to it by up to the
  // mouth's size: the volume is within that size times the hole's floor.
  const std::vector<topology::Shell> shells{topology::Shell{*sewn}};
  const double hole = std::sqrt(3.0) / 4.0 * (std::pow(1 + a, 3) - std::pow(a, 3));
  EXPECT_NEAR(meshing::solid_integrals(shells, 1e-4).volume, 16.0 - hole, 2 * a * 1.3);
}

}  // namespace
}  // namespace lv::boolean
