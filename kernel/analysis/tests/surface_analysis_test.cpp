/*
 * Runs analyze_body_surfaces on small test bodies and checks which faces and edges a selection
 * yields, whether their numbers and measures agree with the listings and the display mesh, and how
 * unusable input is refused. The tests build their request through one helper that fixes the
 * sampling density, then compare the ids and values in the result. An absent selection and an
 * empty one are different requests throughout: nullopt asks for the default set, an empty vector
 * for nothing.
 */
#include "kernel/analysis/surface_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/adapter/listings.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::analysis {
namespace {

using core::Point3;

// The tests below expect exactly 4 samples per edge, so a change to that number here must be made
// there too. edges_of_faces makes a difference where edges is nullopt: it narrows the default from
// every edge to those of the selected faces.
SurfaceAnalysisOptions options(std::optional<std::vector<std::uint32_t>> faces,
                               std::optional<std::vector<std::uint32_t>> edges, bool edges_of_faces = false) {
  SurfaceAnalysisOptions o;
  o.selected_faces = std::move(faces);
  o.selected_edges = std::move(edges);
  o.samples_per_edge = 4;
  o.grid_size = 6;
  o.edges_of_faces = edges_of_faces;
  return o;
}

// Keeps the order and the repeats of the result, so comparing with a literal list checks both.
std::vector<std::uint32_t> face_ids(const SurfaceAnalysis& a) {
  std::vector<std::uint32_t> ids;
  for (const FaceAnalysis& f : a.faces) ids.push_back(f.face);
  return ids;
}
std::vector<std::uint32_t> edge_ids(const SurfaceAnalysis& a) {
  std::vector<std::uint32_t> ids;
  for (const EdgeAnalysis& e : a.edges) ids.push_back(e.edge);
  return ids;
}

// A 70 x 20 x 4 plate with 7 x 2 holes of radius 2: 20 faces.
api::BodyHandle twenty_face_plate() {
  // The 14 hole walls and the 6 outer faces make the 20.
  return testing::solid_body({meshing::testing::perforated_plate_shell(70, 20, 4, 7, 2, 2)});
}

// Distance from p to the nearest segment, not the nearest vertex. A line of fewer than two points
// has no segment and gives INFINITY, which fails an upper bound.
double polyline_distance(const Point3& p, const std::vector<Point3>& line) {
  double best = INFINITY;
  for (std::size_t k = 1; k < line.size(); ++k) {
    const core::Vector3 d = line[k] - line[k - 1];
    // The clamp keeps the foot point on the segment. For a segment from x = 0 to x = 10 and a
    // point at x = 12, t is 1.2, cut to 1, so the distance is 2 and not 0.
    const double t = std::clamp(core::dot(p - line[k - 1], d) / core::magnitude2(d), 0.0, 1.0);
    best = std::min(best, core::distance(p, line[k - 1] + d * t));
  }
  return best;
}

TEST(AnalyzeBodySurfaces, EverythingByDefault) {
  const api::BodyHandle body = testing::drilled_block(5);
  const auto a = analyze_body_surfaces(body, options(std::nullopt, std::nullopt));
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(a->faces.size(), a->face_count);
  EXPECT_EQ(a->edges.size(), a->edge_count);
  // A plain box has six faces; the hole's wall must add to them.
  EXPECT_GT(a->face_count, 6u);
  EXPECT_NEAR(a->diagonal, std::sqrt(30 * 30 + 30 * 30 + 10 * 10), 1e-9);
  // Without a selection the position in the list is the id. The comparison with the listings
  // further down indexes by id and relies on this.
  for (std::size_t k = 0; k < a->faces.size(); ++k) EXPECT_EQ(a->faces[k].face, k);
  for (std::size_t k = 0; k < a->edges.size(); ++k) {
    EXPECT_EQ(a->edges[k].edge, k);
    EXPECT_EQ(a->edges[k].samples.size(), 4u);
  }
}

TEST(AnalyzeBodySurfaces, Selections) {
  const api::BodyHandle body = twenty_face_plate();
  // Empty lists select nothing, yet the counts still describe the whole body.
  const auto all = analyze_body_surfaces(body, options(std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{}));
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->face_count, 20u);
  EXPECT_TRUE(all->faces.empty() && all->edges.empty());

  // Repeats kept, ids beyond the body dropped without notice.
  const auto repeats = analyze_body_surfaces(body, options(std::vector<std::uint32_t>{3, 10000, 3}, std::nullopt, true));
  ASSERT_TRUE(repeats.has_value());
  EXPECT_EQ(face_ids(*repeats), (std::vector<std::uint32_t>{3, 3}));
  // Compared exactly, without a tolerance, because both entries describe the same face.
  EXPECT_EQ(repeats->faces[0].area, repeats->faces[1].area);
  EXPECT_EQ(repeats->faces[0].grid.size(), repeats->faces[1].grid.size());
  EXPECT_EQ(repeats->faces[0].width, repeats->faces[1].width);

  // Face 0 (a hole's wall) and no edges: its two rims with edges_of_faces,
  // every edge without.
  const auto own = analyze_body_surfaces(body, options(std::vector<std::uint32_t>{0}, std::nullopt, true));
  const auto every = analyze_body_surfaces(body, options(std::vector<std::uint32_t>{0}, std::nullopt, false));
  ASSERT_TRUE(own.has_value() && every.has_value());
  // The expected edges come from the body's topology, not from the analysis. They are collected in
  // ascending order, so the result must be ascending as well.
  const auto table = adapter::face_lookup_table(topology::solid_of(body).value()->boundaries);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t e = 0; e < own->edge_count; ++e) {
    if (std::ranges::find(table.edge_faces[e], 0u) != table.edge_faces[e].end()) expected.push_back(e);
  }
  // Four and not two, because each rim circle is made of two edges.
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(edge_ids(*own), expected);
  EXPECT_EQ(every->edges.size(), every->edge_count);
  // Four rims per hole, twelve edges of the plate's outline.
  EXPECT_EQ(own->edge_count, 14u * 4 + 12);

  // An edge whose faces were not selected is sampled in full: its
  // neighbours are prepared.
  const auto lone = analyze_body_surfaces(body, options(std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{5, 999}));
  ASSERT_TRUE(lone.has_value());
  // The plate has 68 edges, so 999 is dropped and edge 5 alone remains.
  ASSERT_EQ(lone->edges.size(), 1u);
  ASSERT_EQ(lone->edges[0].samples.size(), 4u);
  for (const EdgeSample& s : lone->edges[0].samples) EXPECT_EQ(s.sides.size(), 2u);
}

// The face and edge numbers are those of the listings and of the display
// mesh, so the core points at what the viewport shows.
TEST(AnalyzeBodySurfaces, IdsAgreeWithListingsAndDisplayMesh) {
  const api::BodyHandle body = testing::drilled_block(5);
  const auto a = analyze_body_surfaces(body, options(std::nullopt, std::nullopt));
  const auto faces = adapter::list_faces(body);
  const auto edges = adapter::list_edges(body);
  const auto mesh = meshing::tessellate_body(body, 0.01);
  ASSERT_TRUE(a && faces && edges && mesh);
  ASSERT_EQ(faces->size(), a->faces.size());
  ASSERT_EQ(edges->size(), a->edges.size());
  for (std::size_t f = 0; f < a->faces.size(); ++f) {
    SCOPED_TRACE(::testing::Message() << "face " << f);
    EXPECT_EQ((*faces)[f].planar, a->faces[f].kind == "plane");
    // The display triangles of face id f have the face's area.
    double area = 0.0;
    // face_ids runs parallel to face_ranges. Every range with id f is added, so a face may be
    // spread over several.
    for (std::size_t r = 0; r < mesh->face_ids.size(); ++r) {
      if (mesh->face_ids[r] != f) continue;
      const api::IndexRange range = mesh->face_ranges[r];
      // Face ranges count index entries, three to a triangle: start 12 and count 6 visit k = 12
      // and 15.
      for (std::size_t k = range.start; k < range.start + range.count; k += 3) {
        const auto at = [&](std::size_t i) {
          const std::size_t v = mesh->indices[i] * 3;
          return Point3{mesh->positions[v], mesh->positions[v + 1], mesh->positions[v + 2]};
        };
        area += 0.5 * core::magnitude(core::cross(at(k + 1) - at(k), at(k + 2) - at(k)));
      }
    }
    // The tolerance is relative, since flat triangles only approximate the area of the curved
    // wall.
    EXPECT_NEAR(area, a->faces[f].area, 0.01 * a->faces[f].area);
  }
  for (std::size_t e = 0; e < a->edges.size(); ++e) {
    SCOPED_TRACE(::testing::Message() << "edge " << e);
    EXPECT_NEAR((*edges)[e].length, a->edges[e].length, 0.01 * a->edges[e].length);
    std::vector<Point3> shown;
    for (std::size_t r = 0; r < mesh->edge_ids.size(); ++r) {
      if (mesh->edge_ids[r] != e) continue;
      const api::IndexRange range = mesh->edge_ranges[r];
      // Edge ranges count points, unlike face ranges: point k takes the values 3k to 3k + 2 of
      // edge_points.
      for (std::size_t k = range.start; k < range.start + range.count; ++k) {
        shown.push_back({mesh->edge_points[3 * k], mesh->edge_points[3 * k + 1], mesh->edge_points[3 * k + 2]});
      }
    }
    // polyline_distance needs at least one segment.
    ASSERT_GE(shown.size(), 2u);
    for (const EdgeSample& s : a->edges[e].samples) {
      // Each sample must lie near both the listed polyline and the displayed one, so a number that
      // means different edges in the two would show up here.
      EXPECT_LT(polyline_distance(s.point, (*edges)[e].points), 0.02);
      EXPECT_LT(polyline_distance(s.point, shown), 0.02);
    }
  }
}

TEST(AnalyzeBodySurfaces, Refusals) {
  const SurfaceAnalysisOptions o = options(std::nullopt, std::nullopt);
  const auto mesh_only = analyze_body_surfaces(adapter::testing::mesh_only_body(), o);
  ASSERT_FALSE(mesh_only.has_value());
  EXPECT_EQ(mesh_only.error().kind, api::KernelErrorKind::MeshOnlyBody);
  EXPECT_TRUE(mesh_only.error().hint.has_value());

  // A valid exact body, but a face, so it is refused for its kind and not for its content.
  const auto face = modeling::face_from_profile(testing::xy_plane(), sections::profile::Circle{{0, 0}, 1}, {});
  const auto on_face = analyze_body_surfaces(face.value(), o);
  ASSERT_FALSE(on_face.has_value());
  EXPECT_EQ(on_face.error().message, "expected a solid, got a face");
  EXPECT_EQ(on_face.error().kind, api::KernelErrorKind::WrongBodyKind);

  const api::BodyHandle empty = api::BodyHandle::make<topology::SolidBody>(topology::Solid{});
  const auto nothing = analyze_body_surfaces(empty, o);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().message, "empty solid");
  EXPECT_EQ(nothing.error().kind, api::KernelErrorKind::InvalidArgument);
  // The thread's token is asked after the work, whatever it gave.
  {
    const cancel::CancelToken token;
    token.cancel();
    // The token holds until the end of this block, so the crash check below runs without it.
    const cancel::ScopedCancelToken scope(token);
    // The same empty solid gave InvalidArgument just above; with a cancelled token, Cancelled
    // replaces that error.
    const auto cancelled = analyze_body_surfaces(empty, o);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message, "the operation was cancelled");
    EXPECT_EQ(cancelled.error().kind, api::KernelErrorKind::Cancelled);
  }

  // Throws only under the label of the surface analysis, so other guarded calls pass. The probe
  // stays in place until the test ends, which is why this case comes last.
  const api::ScopedGuardProbe probe([](std::string_view label) {
    if (label == kSurfaceAnalysisLabel) throw core::KernelFault("probe");
  });
  // The box is a valid solid, so the failure can only come from the probe, whose text must end the
  // message.
  const auto crashed = analyze_body_surfaces(testing::box({0, 0, 0}, {1, 1, 1}), o);
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error().message, "kernel crashed during surface analysis: probe");
  EXPECT_EQ(crashed.error().kind, api::KernelErrorKind::KernelCrashed);
}

}  // namespace
}  // namespace lv::analysis
