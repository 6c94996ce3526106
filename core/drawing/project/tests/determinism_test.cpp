// One scene projected many ways must give one answer: serially, on every
// core at once, and in another process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/tests/bodies.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;

struct Job {
  ViewFrame frame;
  std::optional<core::Point3> section;
};

TEST(ViewProjection, SameResultSeriallyInParallelAndInAnotherProcess) {
  api::BodyHandle body = block_with_hole();
  body = cut(body, cylinder({20, 10, 5}, {0, 1, 0}, 3, 60));  // a cross hole along y
  body = fuse(body, cylinder({80, 25, 19}, {0, 0, 1}, 6, 8));  // a boss
  const ProjectionScene scene = scene_of({scene_body(body)});
  const std::vector<Job> jobs{
      {kFront, std::nullopt}, {kTop, std::nullopt}, {kRight, std::nullopt}, {iso_frame(), std::nullopt},
      {kFront, core::Point3{0, 25, 0}}, {kTop, core::Point3{0, 0, 12}},
  };
  std::vector<ViewProjection> serial;
  for (const Job& j : jobs) serial.push_back(project_model_edges(scene, j.frame, j.section));
  const auto parallel =
      pool::parallel_map(jobs, [&](const Job& j) { return project_model_edges(scene, j.frame, j.section); });
  ASSERT_EQ(parallel.size(), serial.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(parallel[i], serial[i]) << "view " << i;
    EXPECT_FALSE(serial[i].curves.empty()) << "view " << i;
  }

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child projects on its own (the pool's threads do not exist in a
    // forked child, and the projection needs none).
    bool same = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      same = same && project_model_edges(scene, jobs[i].frame, jobs[i].section) == serial[i];
    }
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lv::drawing::project
