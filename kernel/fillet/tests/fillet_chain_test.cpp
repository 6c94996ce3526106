#include "kernel/fillet/fillet_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/chain_ends.hpp"
#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/fillet_driver.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/fillet/wire_fillet.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::engine_shell;
using test::line_edge;

using lv::core::kPi;

FilletShell cube() { return engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10})); }
double edge_loss(double r) { return (1.0 - kPi / 4.0) * r * r; }

FilletOptions round(double r) {
  FilletOptions o;
  o.radius = radius::Constant{r};
  return o;
}

// The wire of the edges in the face's walk order.
FilletWire walked_wire(const FilletShell& shell, std::size_t face, const std::vector<EdgeId>& ids) {
  const EdgeSet set(ids.begin(), ids.end());
  return *selected_wire_edges(shell.faces[face], set, ids.size());
}

// Splits the edge at x (of its curve) with a new vertex, in every wire that
// holds it: one pair of new edges shared by both faces.
void split_edge(FilletShell& shell, EdgeId id, double x) {
  std::optional<FilletEdge> stored;
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        if (e.identity() == id) stored = e;
      }
    }
  }
  ASSERT_TRUE(stored.has_value());
  FilletEdge forward = *stored;
  forward.orientation = true;
  const FilletCurve curve = forward.curve();
  const topology::Vertex v(fillet_curve_subs(curve, x));
  const auto [first, second] = split_edge_at_vertex_in_fillet(forward, v, curve, x);
  for (FilletFace& f : shell.faces) {
    for (FilletWire& w : f.boundaries) {
      for (std::size_t k = 0; k < w.edges.size(); ++k) {
        if (w.edges[k].identity() != id) continue;
        const bool along = w.edges[k].orientation;
        w.edges[k] = along ? first : second.inverse();
        w.edges.insert(w.edges.begin() + static_cast<std::ptrdiff_t>(k + 1), along ? second : first.inverse());
        break;
      }
    }
  }
}

TEST(ChainRecords, ParametersByLength) {
  FilletWire wire;
  wire.edges = {line_edge({0, 0, 0}, {30, 0, 0}), line_edge({30, 0, 0}, {30, 10, 0})};
  const auto p = chain_parameters(wire);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->starts, (std::vector<double>{0.0, 0.75}));
  EXPECT_EQ(p->shares, (std::vector<double>{0.75, 0.25}));
  EXPECT_EQ(chain_edge_ends(*p), (std::vector<double>{0.75, 1.0}));
  FilletWire tiny;
  tiny.edges = {line_edge({0, 0, 0}, {1e-7, 0, 0}), line_edge({1e-7, 0, 0}, {2e-7, 0, 0}),
                line_edge({2e-7, 0, 0}, {3e-7, 0, 0})};
  EXPECT_EQ(chain_parameters(tiny)->shares, (std::vector<double>(3, 1.0 / 3.0)));
  EXPECT_FALSE(chain_parameters(FilletWire{}).has_value());
}

TEST(ChainRecords, JunctionCosinesAndTheRetryInterval) {
  struct Case {
    double cosine;
    bool nearly;  // in (0.99995, 0.999999]
  };
  const Case cases[] = {{0.99999, true}, {0.99996, true}, {0.99994, false}, {0.9999995, false}, {0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosine);
    const double s = std::sqrt(1.0 - c.cosine * c.cosine);
    FilletWire wire;
    wire.edges = {line_edge({-1, 0, 0}, {0, 0, 0}), line_edge({0, 0, 0}, {c.cosine, s, 0})};
    const double cosine = junction_cosine(wire.edges[0], wire.edges[1]);
    EXPECT_NEAR(cosine, c.cosine, 1e-12);
    EXPECT_EQ(nearly_tangent_junction(wire, false), c.nearly);
    // Smooth at the loose tolerance, a corner at the strict one.
    if (c.cosine == 0.99999) {
      EXPECT_TRUE(cosine > kLooseTangentCosine);
      EXPECT_FALSE(cosine > kTangentCosine);
    }
  }
  // Edges used reversed are read in their own direction.
  const FilletEdge a = line_edge({0, 0, 0}, {-1, 0, 0}).inverse();
  const FilletEdge b = line_edge({1, 0, 0}, {0, 0, 0}).inverse();
  EXPECT_NEAR(junction_cosine(a, b), 1.0, 1e-15);
}

TEST(WireFillet, InputChecks) {
  FilletShell shell = cube();
  const auto before = test::shell_fingerprint(shell);
  const auto top = test::top_face_walk(shell, 9.5);
  ASSERT_EQ(top.size(), 4u);
  std::size_t top_face = 0;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (find_edge_in_boundary(shell.faces[f], top[0]) && find_edge_in_boundary(shell.faces[f], top[1])) top_face = f;
  }
  const FilletWire ring = walked_wire(shell, top_face, top);

  const auto variable = [](double step) {
    FilletOptions o;
    o.radius = radius::Variable{[step](double t) { return 2.0 + step * t; }};
    return o;
  };
  const auto err = [&](const FilletWire& w, const FilletOptions& o) {
    const auto r = fillet_wire(shell, w, o);
    return r ? std::string() : to_string(r.error());
  };
  EXPECT_EQ(err(ring, variable(1e-9)), "Variable radius on closed wire requires f(0.0) ~= f(1.0).");
  FilletWire backwards = ring;
  backwards.edges[1] = backwards.edges[1].inverse();
  backwards.edges.pop_back();
  EXPECT_EQ(err(backwards, round(2.0)), "Wire must be continuous.");
  FilletOptions three;
  three.radius = radius::PerEdge{{1, 2, 3}};
  EXPECT_EQ(err(ring, three), "Per-edge radius count (3) does not match edge count (4).");
  EXPECT_EQ(test::shell_fingerprint(shell), before);

  // A difference of 1e-13 passes the periodicity check and rounds the ring.
  EXPECT_EQ(err(ring, variable(1e-13)), "");
  EXPECT_EQ(shell.faces.size(), 10u);
}

TEST(WireFillet, AFailingChainLeavesTheFacesAsTheyWere) {
  // A per-edge radius that cannot be solved fails the chain: the faces it may
  // have rewritten are put back.
  FilletShell shell = cube();
  const auto before = test::shell_fingerprint(shell);
  const auto top = test::top_face_walk(shell, 9.5);
  std::size_t top_face = 0;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (find_edge_in_boundary(shell.faces[f], top[0]) && find_edge_in_boundary(shell.faces[f], top[1])) top_face = f;
  }
  FilletOptions o;
  o.radius = radius::PerEdge{{2, 2, std::nan(""), 2}};
  const auto r = fillet_wire(shell, walked_wire(shell, top_face, top), o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()), "Fillet surface computation failed.");
  EXPECT_EQ(test::shell_fingerprint(shell), before);
}

TEST(FilletChain, OpenChainAroundACornerIsMitredAndRunsIntoItsEndFaces) {
  FilletShell shell = cube();
  const std::vector<EdgeId> two{edge_between(shell, {0, 0, 10}, {10, 0, 10}),
                                edge_between(shell, {10, 0, 10}, {10, 10, 10})};
  ASSERT_TRUE(fillet_edges(shell, two, round(2.0)).has_value());
  EXPECT_EQ(shell.faces.size(), 8u);
  const double r = 2.0;
  test::expect_sound_body(shell, 1000.0 - edge_loss(r) * 20.0 + 2.0 * (5.0 / 6.0 - kPi / 4.0) * r * r * r);
  test::expect_tangent_blends(shell, 6, r);
}

TEST(FilletChain, TangentEdgesOnOneAdjacentFaceJoinExactly) {
  // The top front edge split in two: a chain of two collinear edges along the
  // top face with the front face as both edges' adjacent face.
  FilletShell shell = cube();
  split_edge(shell, edge_between(shell, {0, 0, 10}, {10, 0, 10}), 0.4);
  const std::vector<EdgeId> halves{edge_between(shell, {0, 0, 10}, {4, 0, 10}),
                                   edge_between(shell, {4, 0, 10}, {10, 0, 10})};
  ASSERT_TRUE(fillet_edges(shell, halves, round(2.0)).has_value());
  ASSERT_EQ(shell.faces.size(), 8u);
  // The two fillet faces share their junction column.
  const NurbsSurface first = shell.faces[6].surface();
  const NurbsSurface second = shell.faces[7].surface();
  ASSERT_EQ(first.control_points.size(), second.control_points.size());
  for (std::size_t k = 0; k < first.control_points.size(); ++k) {
    EXPECT_EQ(first.control_points[k].back(), second.control_points[k].front()) << k;
  }
  test::expect_sound_body(shell, 1000.0 - edge_loss(2.0) * 10.0);
  test::expect_tangent_blends(shell, 6, 2.0);
}

TEST(FilletChain, TangentEdgesOnTwoAdjacentFacesCrossTheSeam) {
  // A block whose front is two coplanar faces: its top front edge is two
  // collinear edges on different adjacent faces with a seam between them.
  const modeling::profile::Segments outline{
      {0, 0}, {modeling::profile::Line{{4, 0}}, modeling::profile::Line{{10, 0}}, modeling::profile::Line{{10, 10}},
               modeling::profile::Line{{0, 10}}}};
  FilletShell shell = engine_shell(test::prism(outline, 10.0));
  ASSERT_EQ(shell.faces.size(), 7u);
  const std::vector<EdgeId> halves{edge_between(shell, {0, 0, 10}, {4, 0, 10}),
                                   edge_between(shell, {4, 0, 10}, {10, 0, 10})};
  ::setenv(kFilletDebugSwitch, "", 1);
  testing::internal::CaptureStderr();
  const auto done = fillet_edges(shell, halves, round(2.0));
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv(kFilletDebugSwitch);
  ASSERT_TRUE(done.has_value()) << to_string(done.error());
  // The seam sections put the far corner on the seam already.
  EXPECT_EQ(err, "debug snap_side_corner: moved 0\n");
  EXPECT_EQ(shell.faces.size(), 9u);
  test::expect_sound_body(shell, 1000.0 - edge_loss(2.0) * 10.0);
  test::expect_tangent_blends(shell, 7, 2.0);
}

TEST(ChainEnds, AroundAnOpenChainOfABox) {
  const FilletShell shell = cube();
  const EdgeId front = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  const EdgeFaceMap map = edge_face_map(shell);
  const auto& faces = map.at(front);
  // The top face and the front face, and the edge as the top face walks it.
  std::size_t top = faces[0];
  std::size_t side = faces[1];
  for (const std::size_t f : faces) {
    bool high = true;
    for (const FilletEdge& e : shell.faces[f].boundaries[0].edges) high = high && e.front().point().z > 9.5;
    if (high) top = f;
    else side = f;
  }
  const FilletEdge edge = *find_edge_in_boundary(shell.faces[top], front);
  const auto start = chain_end(shell.faces, edge, true, top, side);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->kind, 1);
  EXPECT_TRUE(start->vertex.same(edge.front()));
  // The neighbour on the top face is the next top edge, on the front face the
  // vertical edge; the end face is the side face that holds the former.
  EXPECT_GT(start->shared_neighbour.front().point().z, 9.5);
  EXPECT_GT(start->shared_neighbour.back().point().z, 9.5);
  EXPECT_LT(std::min(start->side_neighbour.front().point().z, start->side_neighbour.back().point().z), 0.5);
  EXPECT_TRUE(face_contains_edge(shell.faces[start->end_face], start->shared_neighbour.identity()));
  EXPECT_TRUE(face_contains_edge(shell.faces[start->end_face], start->side_neighbour.identity()));
  EXPECT_NE(start->end_face, top);
  EXPECT_NE(start->end_face, side);

  // A face without another edge at the vertex: no neighbour on the side face.
  FilletFace lonely = shell.faces[side];
  lonely.boundaries[0].edges.clear();
  lonely.boundaries[0].edges.push_back(*find_edge_in_boundary(shell.faces[side], front));
  std::vector<FilletFace> faces_with_lonely = shell.faces;
  faces_with_lonely[side] = lonely;
  const auto none = chain_end(faces_with_lonely, edge, true, top, side);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(to_string(none.error()), "Geometry failed: neighbor edge on side face.");
  EXPECT_EQ(to_string(seam_edge_at_junction(lonely, edge.inverse()).error()),
            "Geometry failed: seam edge at chain junction.");
}

}  // namespace
}  // namespace lv::fillet
