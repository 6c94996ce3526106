#include "kernel/io/tests/step_face_walk.hpp"

#include <gtest/gtest.h>

#include "kernel/io/bench/step_bench_file.hpp"
#include "kernel/io/step_load.hpp"

namespace lv::io {
namespace {

// The benchmark file: every face's surface and every edge converts, and
// every edge has a polyline on its face's surface.
TEST(StepFaceWalk, GeneratedFileConvertsEveryFaceAndEdge) {
  std::size_t faces = 0;
  const std::string text = bench::generate_step_file(200'000, &faces);
  const auto model = load_step(text);
  ASSERT_TRUE(model.has_value());
  const auto counts = test::walk_faces(*model, {.uv_polylines = true, .tolerance = 1e-3});
  EXPECT_EQ(counts.faces, faces);
  EXPECT_EQ(counts.surfaces, faces);
  EXPECT_EQ(counts.edges, 4 * faces);
  EXPECT_EQ(counts.edge_curves, 4 * faces);
  EXPECT_EQ(counts.polylines, 4 * faces);
  EXPECT_GT(counts.uv_points, 8 * faces);
}

}  // namespace
}  // namespace lv::io
