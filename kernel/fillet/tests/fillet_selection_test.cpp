#include "kernel/fillet/fillet_selection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/fillet/wire_fillet.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::engine_shell;

FilletOptions constant(double r) {
  FilletOptions o;
  o.radius = radius::Constant{r};
  return o;
}

FilletShell selection_cube() { return engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10})); }

TEST(FilletSelection, ChecksInOrder) {
  const FilletShell shell = selection_cube();
  const FilletShell other = selection_cube();
  const EdgeId top_front = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  const EdgeId foreign = edge_between(other, {0, 0, 10}, {10, 0, 10});
  const std::vector<EdgeId> corner{edge_between(shell, {10, 10, 10}, {0, 10, 10}),
                                   edge_between(shell, {10, 10, 10}, {10, 0, 10}),
                                   edge_between(shell, {10, 10, 10}, {10, 10, 0})};
  FilletOptions two_radii;
  two_radii.radius = radius::PerEdge{{1.0, 2.0}};
  struct Case {
    const char* what;
    std::vector<EdgeId> selection;
    FilletOptions options;
    std::string expected;  // "" for success
  };
  const Case cases[] = {
      {"empty", {}, constant(1.0), ""},
      {"empty, empty per-edge list", {}, [] { FilletOptions o; o.radius = radius::PerEdge{}; return o; }(), ""},
      {"empty, one radius", {}, [] { FilletOptions o; o.radius = radius::PerEdge{{1.0}}; return o; }(),
       "Per-edge radius count (1) does not match edge count (0)."},
      // The foreign edge is reported before the wrong radius list.
      {"foreign first", {top_front, foreign}, [] { FilletOptions o; o.radius = radius::PerEdge{{1.0}}; return o; }(),
       "Edge not found in shell."},
      {"corner", corner, constant(1.0),
       "Three or more filleted edges meet at a vertex; vertex blends are not supported."},
      {"two of the corner", {corner[0], corner[1]}, constant(1.0), ""},
      {"repeat counts once at vertices", {corner[0], corner[1], corner[1]}, two_radii,
       "Per-edge radius count (2) does not match edge count (3)."},
      {"radius too large", {top_front}, constant(6.0),
       "Edge too short for fillet radius: selected edge #0 is 10.0000 long; the largest radius it allows is 5.0000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = check_fillet_selection(shell, c.selection, c.options);
    EXPECT_EQ(r ? std::string() : to_string(r.error()), c.expected);
  }
}

TEST(FilletSelection, EdgeLengthAgainstRadius) {
  // An edge 3 long with both ends free: R_min is infinite, k = 2, 4 > 3.
  const FilletShell slab = engine_shell(modeling::make_box({0, 0, 0}, {3, 10, 10}));
  const EdgeId short_edge = edge_between(slab, {0, 0, 10}, {3, 0, 10});
  const auto r = check_fillet_selection(slab, std::span(&short_edge, 1), constant(2.0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()),
            "Edge too short for fillet radius: selected edge #0 is 3.0000 long; the largest radius it allows is 1.5000.");

  // A circular arc of radius 5 and length 20 (4 radians) closed by its chord:
  // its tightest bend is about 5, so k = 2 whatever its ends do.
  const double a = 2.0;
  const modeling::profile::Segments d_shape{
      {5.0 * std::cos(-a), 5.0 * std::sin(-a)},
      {modeling::profile::Arc{{5.0, 0.0}, {5.0 * std::cos(a), 5.0 * std::sin(a)}}}};
  const FilletShell d = engine_shell(test::prism(d_shape, 10.0));
  const auto arcs = test::edges_where(d, [](Point3 p) { return p.z > 5.0; });
  std::optional<EdgeId> arc;
  for (const EdgeId e : arcs) {
    for (const FilletFace& f : d.faces) {
      if (const auto found = find_edge_in_boundary(f, e); found && fillet_curve_polyline_length(found->curve_cell, 16) > 15.0) arc = e;
    }
  }
  ASSERT_TRUE(arc.has_value());
  EXPECT_TRUE(check_fillet_selection(d, std::span(&*arc, 1), constant(6.0)).has_value());
  const auto too_big = check_fillet_selection(d, std::span(&*arc, 1), constant(11.0));
  ASSERT_FALSE(too_big.has_value());
  const auto* e = std::get_if<EdgeTooShort>(&too_big.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->edge, 0u);
  EXPECT_NEAR(e->length, 20.0, 0.1);
}

// The rim of a hole of radius 2 is four quarter circles, each 3.14 long and
// bent tighter than a size of 2.2: edge by edge each needed 4.4 of length.
// The rule measures the smooth chain: the closed rim, 12.57 long, takes
// sizes up to half its length; a quarter alone is still its own chain.
TEST(FilletSelection, TheLengthRuleMeasuresTheSmoothChain) {
  const modeling::profile::Segments outer{{0, 0},
                                          {modeling::profile::Line{{20, 0}}, modeling::profile::Line{{20, 40}},
                                           modeling::profile::Line{{0, 40}}}};
  const FilletShell plate = engine_shell(test::prism(outer, 10.0, {modeling::profile::Circle{{10, 20}, 2}}));
  const std::vector<EdgeId> rim =
      test::edges_where(plate, [](Point3 p) { return p.z == 10 && std::hypot(p.x - 10, p.y - 20) < 2.5; });
  ASSERT_EQ(rim.size(), 4u);
  const double quarter = std::numbers::pi;
  struct Case {
    const char* what;
    std::vector<EdgeId> selection;
    double r;
    std::optional<EdgeTooShort> refusal;
  };
  const Case cases[] = {
      {"whole rim, 2.2", rim, 2.2, std::nullopt},
      {"whole rim and a quarter again, 2.2", {rim[0], rim[1], rim[2], rim[3], rim[0]}, 2.2, std::nullopt},
      {"whole rim, 6.2", rim, 6.2, std::nullopt},
      {"whole rim, 6.4", rim, 6.4, EdgeTooShort{0, 4 * quarter, 2 * quarter}},
      {"one quarter, 2.2", {rim[0]}, 2.2, EdgeTooShort{0, quarter, quarter / 2}},
      {"one quarter, 1.5", {rim[0]}, 1.5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = check_fillet_selection(plate, c.selection, constant(c.r));
    ASSERT_EQ(r.has_value(), !c.refusal.has_value()) << (r ? std::string() : to_string(r.error()));
    if (r) continue;
    const auto* e = std::get_if<EdgeTooShort>(&r.error());
    ASSERT_NE(e, nullptr) << to_string(r.error());
    EXPECT_EQ(e->edge, c.refusal->edge);
    EXPECT_NEAR(e->length, c.refusal->length, 5e-3 * c.refusal->length);
    EXPECT_NEAR(e->max_radius, c.refusal->max_radius, 5e-3 * c.refusal->max_radius);
  }
}

TEST(FilletSelection, TheWorstEntryIsReported) {
  // Edges 10 and 4 long at radius 6: ratios 5/6 and 2/6; the second is worse.
  const FilletShell shell = engine_shell(modeling::make_box({0, 0, 0}, {10, 4, 10}));
  const std::vector<EdgeId> selection{edge_between(shell, {0, 0, 0}, {10, 0, 0}),
                                      edge_between(shell, {0, 4, 10}, {0, 0, 10})};
  const auto r = check_fillet_selection(shell, selection, constant(6.0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(std::get<EdgeTooShort>(r.error()), (EdgeTooShort{1, 4.0, 2.0}));
}

TEST(FilletSelection, RunsAlongFaceBoundaries) {
  const FilletShell box = selection_cube();
  // The four top edges: the top face's closed run, one chain of four.
  const auto top = test::edges_where(box, [](Point3 p) { return p.z > 9.5; });
  const auto chains = group_edge_runs(box, top);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].edges.size(), 4u);
  EXPECT_EQ(chains[0].edges, test::top_face_walk(box));

  // Two opposite top edges: two chains of one, each along the face of smaller
  // index that holds it.
  const std::vector<EdgeId> opposite{edge_between(box, {0, 0, 10}, {10, 0, 10}),
                                     edge_between(box, {0, 10, 10}, {10, 10, 10})};
  const auto two = group_edge_runs(box, opposite);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].edges, std::vector<EdgeId>{opposite[0]});
  EXPECT_EQ(two[1].edges, std::vector<EdgeId>{opposite[1]});
  EXPECT_LT(two[0].face, two[1].face);

  // e5, e0, e1 of the hexagon's top wire: one run passing over the wire's
  // start, which the face's boundary lays out e0, e1, e5.
  const FilletShell hexagon = test::hexagonal_prism();
  const auto walked = test::top_face_walk(hexagon);
  const std::vector<EdgeId> selection{walked[5], walked[0], walked[1]};
  const auto runs = group_edge_runs(hexagon, selection);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].edges, selection);
  const EdgeSet set(selection.begin(), selection.end());
  const auto wire = selected_wire_edges(hexagon.faces[runs[0].face], set, 3);
  ASSERT_TRUE(wire.has_value());
  ASSERT_EQ(wire->edges.size(), 3u);
  EXPECT_EQ(wire->edges[0].identity(), walked[0]);
  EXPECT_EQ(wire->edges[1].identity(), walked[1]);
  EXPECT_EQ(wire->edges[2].identity(), walked[5]);
  EXPECT_FALSE(selected_wire_edges(hexagon.faces[runs[0].face], set, 2).has_value());
}

// A cylinder r 10 standing 8 high, made of quarter faces, with its top rim
// chamfered by 1: the chamfer's lower circle lies between a quarter of cone
// and a quarter of cylinder, and at every quarter's end a seam ends on both
// sides at once.
FilletShell chamfered_cylinder() {
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 8).value();
  const auto edges = shell_edge_list(test::shell_faces(cylinder));
  std::vector<std::uint32_t> rim;
  for (std::uint32_t i = 0; i < edges.size(); ++i) {
    if (edges[i].vertices[0].point().z > 7.9 && edges[i].vertices[1].point().z > 7.9) rim.push_back(i);
  }
  return engine_shell(blend_edges(cylinder, rim, true, 1.0));
}

TEST(FilletSelection, TangentRunsJoinAcrossSeamsOnBothSides) {
  const FilletShell shell = chamfered_cylinder();
  const auto low = test::edges_where(
      shell, [](Point3 p) { return std::abs(p.z - 7) < 1e-9 && std::hypot(p.x, p.y) > 9.99; });
  ASSERT_EQ(low.size(), 4u);
  // No face holds two of the quarters: four runs of one edge, joined into
  // one closed chain, each edge along the face that walks it that way.
  const auto runs = group_edge_runs(shell, low);
  ASSERT_EQ(runs.size(), 4u);
  const auto joined = join_runs_across_seams(shell, runs, low);
  ASSERT_EQ(joined.size(), 1u);
  ASSERT_EQ(joined[0].edges.size(), 4u);
  ASSERT_EQ(joined[0].faces.size(), 4u);
  EXPECT_EQ(joined[0].face, joined[0].faces[0]);
  EXPECT_EQ(std::set<EdgeId>(joined[0].edges.begin(), joined[0].edges.end()), std::set<EdgeId>(low.begin(), low.end()));
  std::vector<FilletEdge> walked;
  for (std::size_t k = 0; k < 4; ++k) {
    auto e = find_edge_in_boundary(shell.faces[joined[0].faces[k]], joined[0].edges[k]);
    ASSERT_TRUE(e.has_value());
    walked.push_back(std::move(*e));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(walked[k].back().same(walked[(k + 1) % 4].front())) << "edge " << k;
    EXPECT_NE(joined[0].faces[k], joined[0].faces[(k + 1) % 4]);
  }

  // A third selected edge at one junction (a seam of the cone, in one run
  // with a quarter along their cone face) keeps the chain open there.
  const auto seam = test::edges_where(shell, [](Point3 p) { return p.z > 7 - 1e-9 && std::abs(p.y) < 1e-9 && p.x > 0; });
  ASSERT_EQ(seam.size(), 1u);
  std::vector<EdgeId> with_seam = low;
  with_seam.push_back(seam[0]);
  const auto open = join_runs_across_seams(shell, group_edge_runs(shell, with_seam), with_seam);
  std::multiset<EdgeId> covered;
  for (const EdgeRun& run : open) {
    covered.insert(run.edges.begin(), run.edges.end());
    const std::size_t n = run.edges.size();
    const auto first = find_edge_in_boundary(shell.faces[run.faces.empty() ? run.face : run.faces.front()], run.edges.front());
    const auto last = find_edge_in_boundary(shell.faces[run.faces.empty() ? run.face : run.faces.back()], run.edges.back());
    ASSERT_TRUE(first && last);
    EXPECT_FALSE(n > 1 && first->front().same(last->back())) << "a closed chain through the corner";
  }
  EXPECT_EQ(covered, std::multiset<EdgeId>(with_seam.begin(), with_seam.end()));

  // Runs along one face come back unchanged.
  const FilletShell box = selection_cube();
  const auto top = test::edges_where(box, [](Point3 p) { return p.z > 9.5; });
  const auto box_runs = group_edge_runs(box, top);
  EXPECT_EQ(join_runs_across_seams(box, box_runs, top), box_runs);
}

}  // namespace
}  // namespace lv::fillet
