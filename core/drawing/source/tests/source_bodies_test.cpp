/*
 * Checks mesh measuring on small hand-made buffers, and the cached kernel path with kernels that
 * forward to a real one but count calls, throw or deny having a modeler. The mesh tests pin down
 * clamping, skipped ranges and fallback ids. The kernel tests read the call count to tell a cache
 * hit from a new measurement, so the order of the requests within a test matters.
 */
#include "core/drawing/source/source_bodies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/part/regen/tests/forwarding_kernel.hpp"

namespace lv::drawing::source {
namespace {

// A unit square in the plane z = 0, cut along the diagonal from vertex 0 to vertex 2: four
// vertices, six indices.
api::MeshBuffers two_triangles() {
  api::MeshBuffers m;
  m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

TEST(DisplayMesh, FacesFromRanges) {
  struct Case {
    const char* name;
    std::vector<api::IndexRange> ranges;
    std::vector<std::uint32_t> face_ids;
    std::vector<std::uint32_t> expected_ids;
    std::vector<std::size_t> triangles;
    std::vector<std::size_t> positions;
  };
  // The two ranges of three indices each store three positions, because the diagonal's vertices
  // are copied into both faces. The two-index range yields no face, yet the next one still gets id
  // 1, its place in the list.
  const Case cases[] = {
      {"no ranges: one face", {}, {}, {0}, {2}, {4}},
      {"five indices: one triangle", {{0, 5}}, {}, {0}, {1}, {3}},
      {"a two-index range keeps its place", {{0, 2}, {3, 3}}, {}, {1}, {1}, {3}},
      {"ids from the list", {{0, 3}, {3, 3}}, {40, 41}, {40, 41}, {1, 1}, {3, 3}},
      {"a range past the end is clamped", {{3, 100}}, {9}, {9}, {1}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::MeshBuffers mesh = two_triangles();
    mesh.face_ranges = c.ranges;
    mesh.face_ids = c.face_ids;
    const BodyMeasurements m = measure_display_mesh(mesh);
    EXPECT_EQ(m.tolerance, 0.05);
    ASSERT_EQ(m.faces.size(), c.expected_ids.size());
    for (std::size_t i = 0; i < m.faces.size(); ++i) {
      EXPECT_EQ(m.faces[i].face_id, c.expected_ids[i]);
      EXPECT_EQ(m.faces[i].triangles.size(), c.triangles[i]);
      EXPECT_EQ(m.faces[i].positions.size(), c.positions[i]);
      EXPECT_EQ(m.faces[i].kind, adapter::SurfaceFitKind::Plane);
    }
  }
  // Two triangles of 0.5 each make the area 1, and the mean of the four corners is (0.5, 0.5, 0).
  const BodyMeasurements whole = measure_display_mesh(two_triangles());
  EXPECT_DOUBLE_EQ(whole.faces[0].area, 1.0);
  EXPECT_EQ(whole.faces[0].centroid, (core::Point3{0.5, 0.5, 0}));
  ASSERT_TRUE(whole.faces[0].normal.has_value());
  // Only the direction is checked; the fit may return either sign.
  EXPECT_NEAR(std::fabs(whole.faces[0].normal->z), 1.0, 1e-9);
}

TEST(DisplayMesh, EdgesAreFitted) {
  api::MeshBuffers mesh;
  // A straight polyline, a quarter circle of radius 10 in 9 points, one
  // single point and a range running past the points.
  for (int i = 0; i < 5; ++i) {
    // The y values alternate between 0 and 0.01, inside the fit distance of 0.05, so the zigzag
    // still counts as a line.
    for (const float v : {static_cast<float>(i) * 2.0f, 0.01f * static_cast<float>(i % 2), 0.0f}) {
      mesh.edge_points.push_back(v);
    }
  }
  for (int i = 0; i < 9; ++i) {
    // Eight equal steps from 0 to a quarter turn, both ends included.
    const double a = std::numbers::pi / 2 * i / 8;
    for (const double v : {10 * std::cos(a), 10 * std::sin(a), 5.0}) mesh.edge_points.push_back(static_cast<float>(v));
  }
  // There are 5 + 9 = 14 points. The one-point range is dropped, and {12, 10} is cut to points 12
  // and 13.
  mesh.edge_ranges = {{0, 5}, {5, 9}, {2, 1}, {12, 10}};
  // One id for four ranges: the first edge takes 7 and the others fall back to their place in the
  // range list.
  mesh.edge_ids = {7};
  const BodyMeasurements m = measure_display_mesh(mesh);
  ASSERT_EQ(m.edges.size(), 3u);
  EXPECT_EQ(m.edges[0].shape, adapter::EdgeShape::Line);
  EXPECT_EQ(m.edges[0].edge_id, 7u);
  ASSERT_TRUE(m.edges[0].direction.has_value());
  EXPECT_NEAR(core::magnitude(*m.edges[0].direction), 1.0, 1e-12);
  EXPECT_EQ(m.edges[1].shape, adapter::EdgeShape::Circle);
  EXPECT_EQ(m.edges[1].edge_id, 1u);
  EXPECT_NEAR(*m.edges[1].radius, 10.0, 1e-4);
  EXPECT_NEAR(m.edges[1].centre->z, 5.0, 1e-4);
  EXPECT_EQ(m.edges[1].smooth, 0);
  // Id 3 although it is the third edge kept, since the dropped range still counts.
  EXPECT_EQ(m.edges[2].edge_id, 3u);
  EXPECT_EQ(m.edges[2].points.size(), 2u);  // only the two points inside
  EXPECT_EQ(m.edges[2].start, m.edges[2].points.front());
}

// Counts measurements and can crash them.
class CountingKernel : public part::testing::ForwardingKernel {
 public:
  // Mutable because the overridden method is const.
  mutable int calls = 0;
  bool crash = false;
  // Counts before it throws, so a crashed attempt is included in calls.
  std::expected<adapter::BodyMeasurements, api::KernelError> body_measurements(
      const api::BodyHandle& body) const override {
    ++calls;
    if (crash) throw std::runtime_error("boom");
    return real.body_measurements(body);
  }
};

TEST(KernelMeasurements, CacheByIdentity) {
  CountingKernel kernel;
  MeasurementCache cache;
  std::vector<api::BodyHandle> bodies;
  // Nine boxes, one more than the cache holds.
  for (int i = 0; i < 9; ++i) bodies.push_back(kernel.make_box({0, 0, 0}, {1.0 + i, 1, 1}).value());
  // Nine requests for one body: the first measures, the other eight are hits.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(measure_body_with_kernel(cache, kernel, bodies[0]).has_value());
  EXPECT_EQ(kernel.calls, 1);
  const auto first = measure_body_with_kernel(cache, kernel, bodies[0]).value();
  EXPECT_EQ(first->faces.size(), 6u);

  CountingKernel fresh;
  MeasurementCache cold;
  for (const auto& b : bodies) ASSERT_TRUE(measure_body_with_kernel(cold, fresh, b).has_value());
  EXPECT_EQ(cold.size(), MeasurementCache::kCapacity);
  // The tenth measurement. Inserting it drops bodies[1], now the oldest, while bodies[8] stays for
  // the check below.
  ASSERT_TRUE(measure_body_with_kernel(cold, fresh, bodies[0]).has_value());  // pushed out by the ninth
  EXPECT_EQ(fresh.calls, 10);
  // A copy of a handle is the same body; an equal box is not.
  const api::BodyHandle copy = bodies[8];
  ASSERT_TRUE(measure_body_with_kernel(cold, fresh, copy).has_value());
  EXPECT_EQ(fresh.calls, 10);
}

TEST(KernelMeasurements, FailuresAreNotCached) {
  CountingKernel kernel;
  kernel.crash = true;
  MeasurementCache cache;
  const api::BodyHandle box = kernel.make_box({0, 0, 0}, {1, 1, 1}).value();
  const auto crashed = measure_body_with_kernel(cache, kernel, box);
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error(), document::command_error(document::ErrorKind::Panic, "kernel crashed while measuring: boom"));
  EXPECT_EQ(cache.size(), 0u);
  kernel.crash = false;
  EXPECT_TRUE(measure_body_with_kernel(cache, kernel, box).has_value());
  // The crash and the retry: had the failure been stored, the second request would not have
  // reached the kernel.
  EXPECT_EQ(kernel.calls, 2);

  // An empty handle is the kernel's own error, passed on.
  const auto empty = measure_body_with_kernel(cache, kernel, api::BodyHandle{});
  ASSERT_FALSE(empty.has_value());
  // Shows that the error came back as a returned value and not through the catch branch.
  EXPECT_NE(empty.error().kind, document::ErrorKind::Panic);
  EXPECT_FALSE(empty.error().message.empty());
}

// Only the answer to offers_modeler changes; the modeling calls themselves still work.
class NoModelerKernel : public part::testing::ForwardingKernel {
 public:
  bool offers_modeler() const override { return false; }
};

TEST(KernelMeasurements, KernelWithoutModeler) {
  NoModelerKernel kernel;
  MeasurementCache cache;
  // A real body, so the refusal below can only come from the modeler check.
  const api::BodyHandle box = kernel.make_box({0, 0, 0}, {1, 1, 1}).value();
  const auto result = measure_body_with_kernel(cache, kernel, box);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), document::command_error(document::ErrorKind::Unsupported,
                                                    "kernel 'lumovessa-kernel' does not support parametric modeling"));
  // The same kernel gives no error here, just no flags.
  EXPECT_TRUE(edge_smooth_flags(kernel, box).empty());
}

TEST(KernelMeasurements, SmoothFlags) {
  part::testing::ForwardingKernel kernel;
  const api::BodyHandle box = kernel.make_box({0, 0, 0}, {10, 10, 10}).value();
  // A box has twelve edges, all sharp.
  EXPECT_EQ(edge_smooth_flags(kernel, box), std::vector<std::uint8_t>(12, 0));
  // False asks for a round instead of a chamfer; the round meets its neighbouring faces smoothly.
  const api::BodyHandle round = kernel.blend_edges(box, std::vector<std::uint32_t>{0}, false, 2.0).value();
  const auto flags = edge_smooth_flags(kernel, round);
  // Asks for at least one smooth edge and leaves the exact number open.
  EXPECT_GT(std::count(flags.begin(), flags.end(), 1), 0);
  EXPECT_TRUE(edge_smooth_flags(kernel, api::BodyHandle{}).empty());
}

}  // namespace
}  // namespace lv::drawing::source
