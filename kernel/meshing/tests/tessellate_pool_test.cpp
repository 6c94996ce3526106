// The tessellation on the worker pool: the same bytes whatever the thread
// timing and the thread count, cancellation reaching the jobs, and a job's
// fault handing its shell to the fallback pass.

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every list of the two meshes holds the same bytes (so -0 and 0, or two
// NaNs of different payload, count as different).
void expect_same_bits(const api::MeshBuffers& a, const api::MeshBuffers& b) {
  EXPECT_TRUE(same_bytes(a.positions, b.positions));
  EXPECT_TRUE(same_bytes(a.normals, b.normals));
  EXPECT_TRUE(same_bytes(a.indices, b.indices));
  EXPECT_TRUE(same_bytes(a.face_ranges, b.face_ranges));
  EXPECT_TRUE(same_bytes(a.face_ids, b.face_ids));
  EXPECT_TRUE(same_bytes(a.edge_points, b.edge_points));
  EXPECT_TRUE(same_bytes(a.edge_ranges, b.edge_ranges));
  EXPECT_TRUE(same_bytes(a.edge_ids, b.edge_ids));
}

api::MeshBuffers tessellated(const api::BodyHandle& body, double tolerance) {
  auto mesh = tessellate_body(body, tolerance);
  if (!mesh) {
    ADD_FAILURE() << mesh.error().message;
    return {};
  }
  return std::move(*mesh);
}

// A whole torus, then a torus under a singular transform: every evaluation
// of the second one's surface faults, and only that face's job meets it.
topology::Shell torus_pair_second_broken() {
  topology::Shell shell = testing::torus_shell(10, 3);
  geometry::ToroidalSurface broken{geometry::Torus{{0, 0, 0}, 10, 3}};
  broken.transform = core::Matrix4::zero();
  shell.faces.push_back(topology::Face::try_new({}, geometry::Surface{broken}).value());
  return shell;
}

TEST(TessellatePool, SameBytesOnEveryRunAndOnOneThread) {
  struct Case {
    const char* name;
    std::vector<topology::Shell> shells;
    double tolerance;
  };
  const Case cases[] = {
      {"box", {testing::box_shell(10)}, 0.01},
      {"box with a void", {testing::box_shell(10), testing::void_box_shell(4, 3)}, 0.01},
      {"cylinder", {testing::cylinder_shell(5, 50)}, 0.01},
      {"sphere", {testing::sphere_shell(10)}, 0.01},
      {"torus", {testing::torus_shell(10, 3)}, 0.002},
      {"pillow", {testing::pillow_shell(10, 5, 3)}, 0.01},
      {"holed plate", {testing::holed_plate_shell(10, 2, 4)}, 0.01},
      {"perforated plate", {testing::perforated_plate_shell(40, 20, 3, 4, 2, 2)}, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = testing::solid_body(c.shells);
    const api::MeshBuffers first = tessellated(body, c.tolerance);
    ASSERT_GT(first.triangle_count(), 0u);
    expect_same_bits(first, tessellated(body, c.tolerance));
    expect_same_bits(first, tessellated(body, c.tolerance));
    std::optional<api::MeshBuffers> single;
    {
      // The pool's jobs all run on the calling thread, one after another.
      const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
      single = tessellated(body, c.tolerance);
    }
    expect_same_bits(first, *single);
  }
}

TEST(TessellatePool, BoxOfCurvedBodyIsTheSameOnOneThread) {
  topology::Solid solid;
  solid.boundaries = {testing::perforated_plate_shell(40, 20, 3, 4, 2, 2), testing::cylinder_shell(5, 50)};
  const auto parallel = solid_bounding_box(solid);
  std::optional<api::BoundingBox> single;
  {
    const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    single = solid_bounding_box(solid);
  }
  ASSERT_TRUE(parallel.has_value());
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(std::memcmp(&*parallel, &*single, sizeof(api::BoundingBox)), 0);
}

TEST(TessellatePool, CancelledTokenReachesTheJobs) {
  const topology::Shell plate = testing::perforated_plate_shell(40, 20, 3, 4, 2, 2);
  const TessellationParams params = display_params(plate.faces, 0.01);
  {
    // Set before the pass: the jobs see the caller's token and unwind with
    // the cancellation itself, not a fault.
    cancel::CancelToken token;
    token.cancel();
    const cancel::ScopedCancelToken scoped(token);
    EXPECT_THROW((void)tessellate_faces(plate.faces, params), core::Cancelled);
  }

  // Set while the body is being tessellated, between the first shell and the
  // second: the second shell's jobs unwind and the operation reports the
  // cancellation.
  cancel::CancelToken token;
  const cancel::ScopedCancelToken scoped(token);
  int passes_run = 0;
  bool jobs_cancelled = false;
  const TessellationPasses passes{
      [&](std::span<const topology::Face> faces, const TessellationParams& p) {
        if (++passes_run == 2) token.cancel();
        try {
          return tessellate_faces(faces, p);
        } catch (const core::Cancelled&) {
          jobs_cancelled = true;
          throw;
        }
      },
      [](std::span<const topology::Face> faces, const TessellationParams& p) {
        return tessellate_faces_fallback(faces, p);
      }};
  const auto body = testing::solid_body({testing::box_shell(1.0), plate, testing::box_shell(1.0, 50.0)});
  EXPECT_EQ(tessellate_body(body, 0.01, passes).error(), api::KernelError::cancelled());
  EXPECT_EQ(passes_run, 2);
  EXPECT_TRUE(jobs_cancelled);
}

TEST(TessellatePool, FaultInOneFaceJobHandsThatShellToTheFallback) {
  const topology::Shell broken = torus_pair_second_broken();
  const TessellationParams params = display_params(broken.faces, 0.01);
  std::string fault;
  try {
    (void)tessellate_faces(broken.faces, params);
  } catch (const core::KernelFault& f) {
    fault = f.what();
  }
  ASSERT_FALSE(fault.empty()) << "the broken face did not fault";

  // The fallback is recognisable by its result: every face without a mesh.
  std::vector<std::size_t> fallback_shells;
  const TessellationPasses passes{
      [](std::span<const topology::Face> faces, const TessellationParams& p) { return tessellate_faces(faces, p); },
      [&](std::span<const topology::Face> faces, const TessellationParams&) {
        fallback_shells.push_back(faces.size());
        MeshedShell shell;
        for (const auto& face : faces) shell.faces.push_back(MeshedFace{{}, face.orientation, std::make_shared<FaceMeshSlot>()});
        return shell;
      }};
  const auto body = testing::solid_body({testing::box_shell(1.0), broken, testing::box_shell(1.0, 50.0)});
  const auto mesh = tessellate_body(body, 0.01, passes);
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ(fallback_shells, std::vector<std::size_t>{2});
  ASSERT_EQ(mesh->face_ranges.size(), 14u);
  for (std::size_t f = 0; f < 14; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(mesh->face_ranges[f].count, (f == 6 || f == 7) ? 0u : 6u);
  }

  // With the kernel's own fallback, which faults on the same face, the
  // operation reports that fault.
  EXPECT_EQ(tessellate_body(testing::solid_body({broken}), 0.01).error(),
            api::KernelError::crashed("tessellation", fault));
}

}  // namespace
}  // namespace lv::meshing
